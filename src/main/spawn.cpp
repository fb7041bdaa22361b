/*
 * Starts a child through posix_spawn and hands back its pid without waiting for it. The signal
 * mask and the null-device redirections are prepared first in a SpawnSetup, which must live until
 * the spawn call has returned. Collecting the child's exit status is left to the caller.
 */
#include "src/main/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace kesta {
namespace {

constexpr const char* kNullDevice = "/dev/null";

// posix_spawn's attributes and file actions, destroyed when the value goes.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;

  explicit SpawnSetup(bool quiet) {
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The empty mask counts only with this flag; without it the child would inherit the calling
    // thread's mask.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, kNullDevice, O_RDONLY, 0);
      // Standard error is not redirected, so a quiet child can still report errors there.
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, kNullDevice, O_WRONLY, 0);
    }
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  // A copy would destroy the same attributes and actions twice.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::expected<pid_t, int> spawn_program(const std::vector<std::string>& argv, SpawnOptions options) {
  if (argv.empty()) return std::unexpected(EINVAL);
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  // These point into argv's own strings, which must stay unchanged until the spawn call returns.
  for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  SpawnSetup setup(options.quiet);
  pid_t pid = -1;
  const int error = options.search_path
                        ? posix_spawnp(&pid, pointers[0], &setup.actions, &setup.attributes, pointers.data(), environ)
                        : posix_spawn(&pid, pointers[0], &setup.actions, &setup.attributes, pointers.data(), environ);
  if (error != 0) return std::unexpected(error);
  return pid;
}

}  // namespace kesta
