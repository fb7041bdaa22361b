/*
 * Loops over write, shrinking the view by what each call took; an empty buffer succeeds without
 * any call.
 */
#include "platform/base/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace platform::base {

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    // Retrying here could spin forever without progress.
    if (n == 0) return std::unexpected(EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace platform::base
