// Memory helpers for large buffers that are kept from one use to the next.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace platform::base {

// Lets the system take back the whole pages inside [data, data + size) whenever it needs
// them, while they stay in place until then: writing them again costs no page fault,
// which for a buffer of many megabytes is most of the price of filling a fresh one. What
// the pages held is lost; the memory itself stays valid.
inline void release_lazily(void* data, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_FREE);
}

}  // namespace platform::base
