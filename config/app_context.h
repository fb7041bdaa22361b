// This build's application context: identity, package information, default window icon,
// built-in pages and permission tables. Fixed at build time; nothing is read at run time.
#pragma once

#include <string_view>

#include "platform/context/context.h"

namespace kesta {

inline constexpr std::string_view kProductName = "Kesta-vantrel";
inline constexpr std::string_view kVersionText = "1.0.0";
inline constexpr std::string_view kFrontendDist = "../dist-stub";
inline constexpr std::string_view kAuthors = "Kesta";
inline constexpr std::string_view kDescription = "Kesta desktop standalone \u2014 vantrel";
inline constexpr std::string_view kPackageName = "kesta_vantrel";
inline constexpr std::string_view kPageApiGlobal = "__KESTA_SHELL__";
// The window the program opens at start; the own page is the panel page in it.
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kBundleIcons[] = {
    "desktop-icons/32x32.png", "desktop-icons/128x128.png", "desktop-icons/128x128@2x.png",
    "desktop-icons/icon.png",  "desktop-icons/icon.ico",
};

// Builds the whole context. It cannot fail with the built-in values; if a step ever
// did (a version text or a pattern that does not parse), it panics.
platform::webview::AppContext build_app_context();

}  // namespace kesta
