// The one built-in page, served to windows whose address is not a web address.
#pragma once

#include <string_view>

namespace kesta {

inline constexpr std::string_view kIndexPagePath = "/index.html";
inline constexpr std::string_view kIndexPageMimeType = "text/html";

// The page's bytes (static storage).
std::string_view index_page();

}  // namespace kesta
