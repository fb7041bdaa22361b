// The set-up hook: builds the main window, labelled "main", on the start address.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "config/app_context.h"
#include "platform/webview/application.h"

namespace kesta {

inline constexpr std::string_view kInvalidStartAddress = "invalid start address";
// The URL parser tells only that an address does not parse, not why.
inline constexpr std::string_view kUrlParseFailure = "not a valid absolute URL";
inline constexpr std::string_view kLocalIndexPage = "/index.html";

// The main window's init script: the page globals, then the page script.
std::string main_init_script(std::string_view start_url, std::string_view boot_language);

// Builds the main window. Panics when an address beginning with "http" does not parse.
std::expected<void, std::string> setup_main_window(platform::webview::AppHandle& app, const std::string& title,
                                                   const std::string& start_url);

// The hook for the application builder; it owns the title and the start address.
platform::webview::SetupHook make_setup_hook(std::string title, std::string start_url);

}  // namespace kesta
