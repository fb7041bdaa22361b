// The stand-in panel page, for harnesses that serve it with a script of their own.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

// The page as the stand-in origin holds it, with `script` put before its closing body tag
// (at its end when it has none); empty when the page cannot be read.
std::string stand_in_panel_page_with(std::string_view script);

}  // namespace test_support
