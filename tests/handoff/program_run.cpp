/*
 * Starts a program with posix_spawn, its input from /dev/null and its output and error going to
 * two temporary files. The files can be read while the child runs and are removed with the object.
 * wait_exit is where the end of the child is normally noticed and recorded; running() and the
 * destructor rely on it.
 */
#include "tests/handoff/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace handoff_test {
namespace {

std::string make_temp_file(const char* tag) {
  std::string pattern = std::string("/tmp/handoff-") + tag + "-XXXXXX";
  // mkstemp writes the final name into `pattern` and creates the file, which is why the opens
  // below need neither O_CREAT nor a mode.
  int fd = ::mkstemp(pattern.data());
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

ProgramRun::ProgramRun(const std::string& path, const std::vector<std::string>& argv, const EnvChanges& env)
    : out_path_(make_temp_file("out")), err_path_(make_temp_file("err")) {
  std::vector<std::string> env_text = test_support::environment_with(env);
  std::vector<char*> envp;
  // envp points into the strings of env_text, so that vector must not change or go away before the
  // spawn; the same holds for args and argv_text.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text = argv;
  std::vector<char*> args;
  for (auto& a : argv_text) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path_.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path_.c_str(), O_WRONLY | O_TRUNC, 0);
  if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

ProgramRun::~ProgramRun() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGTERM);
    // A child ended by SIGTERM has no exit status, so wait_exit returns none although it was
    // reaped. Without the second test, a process id already given back would be signalled.
    if (!wait_exit(std::chrono::seconds(2)) && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ::unlink(out_path_.c_str());
  ::unlink(err_path_.c_str());
}

std::optional<int> ProgramRun::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0 && !reaped_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
      break;
    }
    // Tested after waitpid, so a timeout of 0 still looks once, which running() depends on.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

bool ProgramRun::running() {
  (void)wait_exit(std::chrono::milliseconds(0));
  return pid_ > 0 && !reaped_;
}

std::string ProgramRun::out() const { return file_text(out_path_); }
std::string ProgramRun::err() const { return file_text(err_path_); }

}  // namespace handoff_test
