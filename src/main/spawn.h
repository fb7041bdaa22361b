// Starting helper programs: the speech tool, installers and copies of this program. Always
// with an argument vector, never through a shell, so that no argument is ever read as
// shell syntax.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

namespace kesta {

struct SpawnOptions {
  // Look argv[0] up on PATH; otherwise it is a path.
  bool search_path = true;
  // Standard input and output on the null device; otherwise inherited.
  bool quiet = false;
};

// Starts argv[0] with this argument vector and no signal blocked, whatever the calling
// thread blocks. Gives the child's pid, or the system's error number.
std::expected<pid_t, int> spawn_program(const std::vector<std::string>& argv, SpawnOptions options);

}  // namespace kesta
