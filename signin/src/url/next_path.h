// The path the session address goes on to, taken from an address or a path.
#pragma once

#include <string>
#include <string_view>

namespace signin {

// The path, query and fragment of `text` (an address or a path), always beginning
// with a single "/": what stands before the first "/", "?" or "#" after any scheme
// and host is dropped.
std::string normalize_next_path(std::string_view text);

}  // namespace signin
