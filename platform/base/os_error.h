// The one written form of an operating-system error that pages and logs see: the system's
// description, then " (os error <number>)", e.g. "Permission denied (os error 13)".
#pragma once

#include <string>
#include <system_error>

namespace platform::base {

std::string os_error_text(int error_number);

// The same form for an error code of the system (or generic) category; any other error
// code is written as its own message, since it has no system number.
std::string os_error_text(const std::error_code& error);

}  // namespace platform::base
