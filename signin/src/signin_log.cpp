#include "signin/src/signin_log.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/base/write_all.h"

namespace signin {

void log_signin_line(std::string_view message) {
  std::string line;
  line.reserve(kLogPrefix.size() + message.size() + 1);
  line.append(kLogPrefix).append(message).push_back('\n');
  flockfile(stderr);
  // A failure has nowhere to be reported; the operation's result stands.
  (void)platform::base::write_all(STDERR_FILENO, line);
  funlockfile(stderr);
}

}  // namespace signin
