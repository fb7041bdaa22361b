// A child process that a test owns: started from an argument vector and an environment,
// ended (SIGTERM, then SIGKILL after a grace period) and reaped when the value goes, so
// that no test leaves a program running or a zombie behind, whichever way it ends.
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

struct ChildOptions {
  static constexpr std::chrono::milliseconds kGrace{2000};
  // Exactly these "NAME=VALUE" entries; none: this process's environment.
  std::optional<std::vector<std::string>> env;
  // Standard output and error each into a file of its own (read with out() and err()),
  // standard input from /dev/null.
  bool capture = false;
  std::chrono::milliseconds grace = kGrace;
};

class ChildProcess {
 public:
  static constexpr std::chrono::milliseconds kGrace = ChildOptions::kGrace;

  // `argv[0]` is the path started; the child sees it as its name too.
  explicit ChildProcess(const std::vector<std::string>& argv, ChildOptions options = {});
  // `path` is started; `argv[0]` is only what the child sees as its name.
  ChildProcess(const std::string& path, const std::vector<std::string>& argv, ChildOptions options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool running();
  // The exit status once the child has ended within `timeout`; none while it runs or
  // when a signal ended it (then signalled() says which).
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // Whether it has ended (by itself or by a signal) within `timeout`.
  bool ended_within(std::chrono::milliseconds timeout);
  std::optional<int> signalled() const { return signal_; }
  // When the child was seen to have ended (checked every few milliseconds).
  std::optional<std::chrono::system_clock::time_point> ended_at() const { return ended_at_; }

  // What the child has written so far (with ChildOptions::capture).
  std::string out() const;
  std::string err() const;

 private:
  void spawn(const std::string& path, const std::vector<std::string>& argv);
  // Reaps the child if it has ended; true once it is reaped.
  bool reap(bool block);

  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<int> status_;
  std::optional<int> signal_;
  std::optional<std::chrono::system_clock::time_point> ended_at_;
  ChildOptions options_;
  std::string out_path_;
  std::string err_path_;
};

// Runs `argv` (no shell) to its end and gives its exit status; 127 when it could not
// start or a signal ended it.
int run_to_end(const std::vector<std::string>& argv);

// Starts a helper daemon (window manager, display, sound server) and leaves it running:
// the test sandbox ends it with everything else. False when it could not start.
bool start_daemon(const std::vector<std::string>& argv);

}  // namespace test_support
