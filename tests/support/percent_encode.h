// Percent-encoding for query strings and fragments of test addresses.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

// Every byte but letters, digits and "-_.~" as %XX (upper-case hex).
std::string percent_encode(std::string_view text);

}  // namespace test_support
