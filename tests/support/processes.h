// Other processes as /proc shows them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

// The processes whose parent is `parent`; without `zombies`, only those still running.
std::vector<pid_t> child_processes(pid_t parent, bool zombies = true);
// Every process under `root`, at any depth, by the same rule.
std::vector<pid_t> descendant_processes(pid_t root, bool zombies = true);
// How many children of `parent` have ended and not been reaped.
int zombie_children(pid_t parent);
// The argument vector a process was started with.
std::vector<std::string> command_line(pid_t pid);
// The path of a process's executable; empty when it cannot be read.
std::string executable_of(pid_t pid);

}  // namespace test_support
