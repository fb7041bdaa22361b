// Ends the process at once: the message and a line feed on standard error, then abort.
// Nothing is unwound and no exit status is chosen.
#pragma once

#include <string_view>

namespace platform::base {

[[noreturn]] void panic(std::string_view message);

}  // namespace platform::base
