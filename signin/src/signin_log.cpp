#include "signin/src/signin_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace signin {

void log_signin_line(std::string_view message) {
  std::string line;
  line.reserve(kLogPrefix.size() + message.size() + 1);
  line.append(kLogPrefix).append(message).push_back('\n');
  flockfile(stderr);
  size_t written = 0;
  while (written < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nowhere to report it; the operation's result stands
    written += static_cast<size_t>(n);
  }
  funlockfile(stderr);
}

}  // namespace signin
