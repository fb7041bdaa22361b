#include "platform/base/reaper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::base {
namespace {

void wait_for(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// One thread polls a pidfd per child, so it sleeps until one ends. It lives for the whole
// process: it is never destroyed, so exit never waits for it.
class Reaper {
 public:
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;

  static Reaper& instance() {
    static Reaper* reaper = new Reaper();  // deliberately never freed, see above
    return *reaper;
  }

  bool adopt(pid_t pid) {
    int pidfd = wake_fd_ < 0 ? -1 : open_pidfd(pid);
    if (pidfd < 0) return wait_on_own_thread(pid);
    {
      std::lock_guard lock(mutex_);
      children_.push_back({pid, pidfd});
    }
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    return true;
  }

 private:
  // Through the system call: this C library's header declares the wrapper without C
  // linkage, so C++ code cannot link against it.
  static int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

  struct Child {
    pid_t pid;
    int pidfd;
  };

  Reaper() {
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) return;
    try {
      std::thread([this] { run(); }).detach();
    } catch (const std::system_error&) {
      ::close(wake_fd_);
      wake_fd_ = -1;
    }
  }

  // Without pidfds (or without the reaper thread) a child gets a waiting thread of its own.
  static bool wait_on_own_thread(pid_t pid) {
    try {
      std::thread([pid] { wait_for(pid); }).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  void run() {
    std::vector<pollfd> fds;
    for (;;) {
      fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
      {
        std::lock_guard lock(mutex_);
        for (const Child& child : children_) fds.push_back({child.pidfd, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR
      if (fds[0].revents != 0) {
        std::uint64_t count;
        (void)!::read(wake_fd_, &count, sizeof count);
      }
      std::lock_guard lock(mutex_);
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        for (auto it = children_.begin(); it != children_.end(); ++it) {
          if (it->pidfd != fds[i].fd) continue;
          wait_for(it->pid);
          ::close(it->pidfd);
          children_.erase(it);
          break;
        }
      }
    }
  }

  int wake_fd_ = -1;
  std::mutex mutex_;
  std::vector<Child> children_;
};

}  // namespace

bool reap_when_done(pid_t pid) { return Reaper::instance().adopt(pid); }

}  // namespace platform::base
