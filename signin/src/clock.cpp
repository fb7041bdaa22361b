/*
 * Cuts the system's real-time clock down to whole milliseconds: 1 s and 999999 ns give 1000.
 */
#include "signin/src/clock.h"

#include <ctime>

namespace signin {

std::int64_t now_millis() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace signin
