// A child process that a test owns: started from an argument vector and an environment,
// ended (SIGTERM, then SIGKILL after a grace period) and reaped when the value goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// Environment changes for a child: a value sets the variable, none removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// This process's environment with `changes` made, as "NAME=VALUE" entries.
std::vector<std::string> environment_with(const EnvChanges& changes);

class ChildProcess {
 public:
  static constexpr std::chrono::milliseconds kGrace{2000};

  // `argv[0]` is the program's path; the child gets this process's environment.
  explicit ChildProcess(const std::vector<std::string>& argv);
  // The child gets exactly `env` ("NAME=VALUE" entries).
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               std::chrono::milliseconds grace = kGrace);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool running() const;

 private:
  void spawn(const std::vector<std::string>& argv, char* const* envp);

  pid_t pid_ = -1;
  std::chrono::milliseconds grace_ = kGrace;
};

}  // namespace test_support
