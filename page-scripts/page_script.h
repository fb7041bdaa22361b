// The script injected into the top frame of every page before the page's own scripts.
#pragma once

#include <string_view>

namespace kesta {

std::string_view page_script();

}  // namespace kesta
