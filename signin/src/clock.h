// The wall clock as the sign-in's stamps use it.
#pragma once

#include <cstdint>

namespace signin {

// Milliseconds since the Unix epoch; 0 before the epoch.
std::int64_t now_millis();

}  // namespace signin
