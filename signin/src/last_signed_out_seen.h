// The newest sign-out stamp this process has acted on: one process-wide value, 0 at
// start, never stored. Every access is one atomic operation.
#pragma once

#include <cstdint>

namespace signin::last_signed_out_seen {

std::int64_t load();
// Stores `stamp` and answers the value before.
std::int64_t swap(std::int64_t stamp);
// Raises the value to `stamp` when `stamp` is greater. True for exactly one of several
// callers raising to the same new stamp at once.
bool raise(std::int64_t stamp);

}  // namespace signin::last_signed_out_seen
