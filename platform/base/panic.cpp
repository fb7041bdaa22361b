#include "platform/base/panic.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/base/write_all.h"

namespace platform::base {

void panic(std::string_view message) {
  // One write(2) when it can, so that the line is not interleaved with another thread's.
  std::string line(message);
  line.push_back('\n');
  (void)write_all(STDERR_FILENO, line);
  std::abort();
}

}  // namespace platform::base
