// kesta_open_window: a further window on an https address of the panel host, or the
// existing window of the same label brought to the front.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/webview/app_handle.h"
#include "platform/webview/invoke.h"

namespace kesta {

inline constexpr std::string_view kOpenWindowNoPanelAddress = "kesta_open_window: no panel address";
inline constexpr std::string_view kOpenWindowBadAddress = "kesta_open_window: bad address";
inline constexpr std::string_view kOpenWindowForeignHost = "kesta_open_window: foreign host refused";
inline constexpr std::string_view kDefaultWindowLabel = "kesta-game";
// The product name in Persian script.
inline constexpr std::string_view kDefaultWindowTitle = "\u06A9\u0633\u062A\u0627";

// The page's label reduced to ASCII letters, digits, "_" and "-", at most 48 of them;
// "kesta-game" when none is given or nothing is left.
std::string clean_window_label(const std::optional<std::string>& label);

// The given title, the empty one included; the product name when none is given.
std::string default_window_title(const std::optional<std::string>& title);

// A further window's page globals and page script: `__KQ_PANEL_URL` is the panel address
// (serialised), whatever the window opens; no boot language.
std::string further_init_script(std::string_view panel_address);

// Any thread; the window is looked up and built on the event loop.
std::expected<nlohmann::json, std::string> kesta_open_window(const platform::webview::AppHandle& app,
                                                             std::string_view url, std::optional<double> width,
                                                             std::optional<double> height,
                                                             const std::optional<std::string>& label,
                                                             const std::optional<std::string>& title);

// The page command, a task: argument url, then width, height, label and title, all
// optional.
platform::webview::Answer kesta_open_window(platform::webview::Invocation& call);

}  // namespace kesta
