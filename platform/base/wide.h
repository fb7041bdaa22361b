// Whether this processor has the 256-bit vector instructions that the wide text loops
// use (AVX2). Code built for any x86-64 asks once at run time; elsewhere it is never so.
#pragma once

namespace platform::base {

inline bool has_wide_vectors() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace platform::base
