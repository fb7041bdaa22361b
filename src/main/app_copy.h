// kesta_open_app_window: another copy of the program, started on an https address of
// the panel host as its start address. Nothing links the copy to this program afterwards.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/webview/invoke.h"

namespace kesta {

inline constexpr std::string_view kOpenAppNoPanelAddress = "kesta_open_app_window: no panel address";
inline constexpr std::string_view kOpenAppBadAddress = "bad address";
inline constexpr std::string_view kOpenAppForeignHost = "foreign host refused";

// Starts the program's own executable with the serialised address as its one argument
// and does not wait for it. Errors of the system come as "<text> (os error <n>)".
std::expected<nlohmann::json, std::string> kesta_open_app_window(std::string_view url);

// The page command: argument url.
platform::webview::Answer kesta_open_app_window(platform::webview::Invocation& call);

}  // namespace kesta
