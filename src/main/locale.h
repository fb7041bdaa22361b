// The window title and the page's boot language, chosen from the locale variables.
// Both read the environment at each call and keep no state.
#pragma once

#include <string>
#include <string_view>

namespace kesta {

inline constexpr std::string_view kPersianTitle = "ونترل";
inline constexpr std::string_view kEnglishTitle = "Vantrel";

// The main window's title: Persian when the locale (or LANGUAGE) names Persian.
std::string panel_title();

// True when the tag's language part is one of the Persian codes.
bool is_persian_tag(std::string_view tag);

// A two-byte language code for the page, or the empty text.
std::string boot_language();

}  // namespace kesta
