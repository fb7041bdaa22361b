// The address the main window starts from.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kesta {

// The panel address, or `first_argument` exactly as given when it is an https address on
// the panel address's host. An argument that is not UTF-8 counts as one that does not parse.
std::string choose_start_url(std::optional<std::string_view> first_argument);

}  // namespace kesta
