#include "platform/webview/panic.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace platform::webview {

void panic(std::string_view message) {
  // One write(2), so that the line is never interleaved with another thread's output.
  std::string line(message);
  line.push_back('\n');
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  std::abort();
}

}  // namespace platform::webview
