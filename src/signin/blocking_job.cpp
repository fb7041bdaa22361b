#include "src/signin/blocking_job.h"

namespace kesta {

platform::runtime::BlockingPool& signin_blocking_pool() {
  // Never destroyed: destroying it at exit would join a job that may still wait on the
  // lock or a slow request, and hold the program's end up for that long.
  static auto* pool = new platform::runtime::BlockingPool;
  return *pool;
}

}  // namespace kesta
