// Writes all of a buffer to a file descriptor, resuming after partial writes and after
// interruptions by a signal.
#pragma once

#include <expected>
#include <string_view>

namespace platform::base {

// The error number of the write that failed; a write that takes nothing counts as EIO.
std::expected<void, int> write_all(int fd, std::string_view bytes);

}  // namespace platform::base
