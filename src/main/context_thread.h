// Builds the application context on a thread of its own with an 8 MiB stack, joined at
// once: the builder is long straight-line code filling a large record.
#pragma once

#include <functional>
#include <string_view>

#include "platform/context/context.h"

namespace kesta {

inline constexpr std::string_view kContextThreadError = "unable to create thread with 8MiB stack";

// Panics with kContextThreadError, ": " and the system's error when the thread cannot start.
platform::webview::AppContext build_on_large_stack(std::function<platform::webview::AppContext()> build);

}  // namespace kesta
