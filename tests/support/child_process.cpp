/*
 * Starts programs with posix_spawn and follows them to their end. The constructors go through
 * spawn, which sets the pid; running, ended_within and wait_exit then learn of the child's end
 * through reap, which stores the exit status or signal once. The destructor ends a child that is
 * still running and deletes its capture files. run_to_end and start_daemon stand apart from the
 * class and look the program up on PATH.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

extern char** environ;

namespace test_support {
namespace {

// The result borrows the strings' own buffers, so `items` must outlive it unchanged. The closing
// null marks the end of the array for posix_spawn.
std::vector<char*> pointers(const std::vector<std::string>& items) {
  std::vector<char*> out;
  for (const auto& item : items) out.push_back(const_cast<char*>(item.c_str()));
  out.push_back(nullptr);
  return out;
}

std::string capture_file(const char* stream) {
  // mkstemp replaces the X's in place, so `pattern` ends up as the real file name; the child opens
  // the file again by that name.
  std::string pattern = std::string("/tmp/child-") + stream + "-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return {};
  ::close(fd);
  return pattern;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::vector<std::string> environment_with(const EnvChanges& changes) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    // Only the first '=' separates: "A=b=c" gives the name A and the value "b=c".
    auto eq = entry.find('=');
    if (eq != std::string_view::npos) vars[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  for (const auto& [name, value] : changes) {
    if (value) vars[name] = *value;
    else vars.erase(name);
  }
  std::vector<std::string> env;
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  return env;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, ChildOptions options) : options_(std::move(options)) {
  if (!argv.empty()) spawn(argv[0], argv);
}

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& argv, ChildOptions options)
    : options_(std::move(options)) {
  spawn(path, argv);
}

void ChildProcess::spawn(const std::string& path, const std::vector<std::string>& argv) {
  if (argv.empty()) return;
  std::vector<char*> args = pointers(argv);
  std::vector<char*> envp;
  if (options_.env) envp = pointers(*options_.env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options_.capture) {
    out_path_ = capture_file("out");
    err_path_ = capture_file("err");
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path_.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path_.c_str(), O_WRONLY | O_TRUNC, 0);
  }
  // The result is an error number, not -1 with errno. After a failure pid_ goes back to -1, so
  // started() is false and the destructor signals nothing.
  if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, args.data(), options_.env ? envp.data() : environ) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

bool ChildProcess::reap(bool block) {
  // Once reaped, the pid may belong to another process, so it must not be waited for again.
  if (pid_ <= 0 || reaped_) return reaped_;
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child still runs.
  if (::waitpid(pid_, &status, block ? 0 : WNOHANG) != pid_) return false;
  reaped_ = true;
  ended_at_ = std::chrono::system_clock::now();
  if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
  return true;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGTERM);
    if (!ended_within(options_.grace)) {
      ::kill(pid_, SIGKILL);
      reap(true);
    }
  }
  if (!out_path_.empty()) ::unlink(out_path_.c_str());
  if (!err_path_.empty()) ::unlink(err_path_.c_str());
}

bool ChildProcess::ended_within(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Reaping comes before the deadline check, so even a zero timeout looks once.
  while (!reap(false)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  (void)ended_within(timeout);
  // Still empty after a timeout or when a signal ended the child.
  return status_;
}

bool ChildProcess::running() { return pid_ > 0 && !reap(false); }

std::string ChildProcess::out() const { return file_text(out_path_); }
std::string ChildProcess::err() const { return file_text(err_path_); }

int run_to_end(const std::vector<std::string>& argv) {
  if (argv.empty()) return 127;
  std::vector<char*> args = pointers(argv);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return 127;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 127;
  return WEXITSTATUS(status);
}

bool start_daemon(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args = pointers(argv);
  pid_t pid = -1;
  // The pid is dropped here, so the caller cannot wait for the daemon or signal it through this
  // function.
  return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0;
}

}  // namespace test_support
