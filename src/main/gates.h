// The three commands that need the own page: the gates, which show the calling window,
// and the readiness signal, which only answers.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/webview/invoke.h"
#include "platform/webview/window.h"

namespace kesta {

inline constexpr std::string_view kGateNotOwnPage = "gate: not the application's own page";
inline constexpr std::string_view kReadyNotOwnPage = "ready: not the application's own page";

// Show the calling window when it shows the own page; the two names are one command.
std::expected<nlohmann::json, std::string> kesta_gate_open(const platform::webview::Window& window);
std::expected<nlohmann::json, std::string> kesta_gate_show(const platform::webview::Window& window);

// Answers null on the own page and changes nothing.
std::expected<nlohmann::json, std::string> kesta_app_ready(const platform::webview::Window& window);

// The page commands, on the calling window; they take no arguments.
platform::webview::Answer kesta_gate_open(platform::webview::Invocation& call);
platform::webview::Answer kesta_gate_show(platform::webview::Invocation& call);
platform::webview::Answer kesta_app_ready(platform::webview::Invocation& call);

}  // namespace kesta
