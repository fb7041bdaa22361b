// kesta_window_ctl: what a page may do to its own window (resize and centre, front,
// frame or unframe, maximize, fullscreen, close).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/webview/invoke.h"
#include "platform/webview/window.h"

namespace kesta {

inline constexpr std::string_view kUnknownWindowOp = "kesta_window_ctl: unknown op";

// A size in logical pixels: `fallback` when not given, then kept within [low, high].
int clamp_size(std::optional<double> value, int fallback, int low, int high);

// Runs `op` ("size", "close", "front", "framed", "frameless", "maximize", "fullscreen",
// compared exactly) on `window`. Any thread; the operations run on the event loop.
std::expected<nlohmann::json, std::string> kesta_window_ctl(const platform::webview::Window& window,
                                                            std::string_view op, std::optional<double> width,
                                                            std::optional<double> height);

// The page command, a task: arguments op, then width and height, both optional. Every
// argument is read before the first step, so that an argument error is answered even for
// one that the chosen operation does not use.
platform::webview::Answer kesta_window_ctl(platform::webview::Invocation& call);

}  // namespace kesta
