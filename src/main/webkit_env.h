// Environment defaults for WebKit, set before any web view exists.
#pragma once

#include <array>
#include <string_view>

namespace kesta {

inline constexpr std::array<std::string_view, 2> kWebKitDefaults = {"WEBKIT_DISABLE_DMABUF_RENDERER",
                                                                    "WEBKIT_DISABLE_COMPOSITING_MODE"};

// Sets each of kWebKitDefaults to "1" when it is not set at all; a set value, the empty
// text included, stays as it is. Child processes inherit the result.
void apply_webkit_env_defaults();

}  // namespace kesta
