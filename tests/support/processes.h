// Other processes as /proc shows them.
#pragma once

#include <sys/types.h>

#include <vector>

namespace test_support {

// The processes whose parent is `parent`.
std::vector<pid_t> child_processes(pid_t parent);
// How many children of `parent` have ended and not been reaped.
int zombie_children(pid_t parent);

}  // namespace test_support
