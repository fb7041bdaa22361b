/*
 * Keeps one atomic stamp that callers read, replace or raise.
 */
#include "signin/src/last_signed_out_seen.h"

#include <atomic>

namespace signin::last_signed_out_seen {
namespace {
std::atomic<std::int64_t> value{0};
}

std::int64_t load() { return value.load(); }

std::int64_t swap(std::int64_t stamp) { return value.exchange(stamp); }

bool raise(std::int64_t stamp) {
  std::int64_t seen = value.load();
  // A failed exchange reloads seen: raising to 7 while another caller stores 9 ends with 7 > 9, so
  // false.
  while (stamp > seen)
    if (value.compare_exchange_weak(seen, stamp)) return true;
  return false;
}

}  // namespace signin::last_signed_out_seen
