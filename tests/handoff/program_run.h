// The real program as a child process whose standard output and error are kept in files
// of their own, so that a test can compare them byte for byte and read its exit status.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace handoff_test {

using test_support::EnvChanges;

class ProgramRun {
 public:
  // `argv[0]` is what the program sees as its name; `path` is what is started.
  ProgramRun(const std::string& path, const std::vector<std::string>& argv, const EnvChanges& env);
  ~ProgramRun();  // ends the program (SIGTERM, then SIGKILL) if it still runs
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  bool started() const { return pid_ > 0; }
  // The exit status once the program has ended within `timeout`; none when it still
  // runs or was ended by a signal (then `signalled()` tells which).
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  bool running();
  std::optional<int> signalled() const { return signal_; }

  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<int> status_;
  std::optional<int> signal_;
  std::string out_path_;
  std::string err_path_;
};

}  // namespace handoff_test
