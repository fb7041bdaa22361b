// The sign-in's report lines on standard error: "[kesta-signin] ", the message and a
// line feed. Messages are operation names and fixed words only, never a token.
#pragma once

#include <string_view>

namespace signin {

inline constexpr std::string_view kLogPrefix = "[kesta-signin] ";

// Writes the whole line with one write(2), under the stdio lock of stderr, so lines of
// concurrent jobs never interleave. A line that cannot be written is dropped.
void log_signin_line(std::string_view message);

}  // namespace signin
