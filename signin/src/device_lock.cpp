#include "signin/src/device_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/base/write_all.h"
#include "signin/src/net/signin_http_client.h"
#include "signin/src/own_directory.h"

namespace signin {

static_assert(kLockRefreshLimit >= 2 * (kHeaderTimeout + kBodyTimeout) + std::chrono::seconds(20),
              "the refresh must outlast two whole requests and the secret store's calls");

// Touches the held file every few seconds until stopped, or until the lock has been
// held for kLockRefreshLimit.
struct DeviceLock::Refresher {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;

  explicit Refresher(int fd) {
    const auto taken = std::chrono::steady_clock::now();
    thread = std::thread([this, fd, taken] {
      std::unique_lock guard(mutex);
      while (!wake.wait_for(guard, kLockRefreshInterval, [this] { return stop; })) {
        if (std::chrono::steady_clock::now() - taken > kLockRefreshLimit) break;
        ::futimens(fd, nullptr);
      }
    });
  }
  ~Refresher() {
    {
      std::lock_guard guard(mutex);
      stop = true;
    }
    wake.notify_all();
    thread.join();
  }
};

namespace {

std::string errno_text(int error) { return std::strerror(error); }

// Whether the file at `path` was left behind (see lock_file_is_stale).
bool is_stale(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return lock_file_is_stale(info.st_mtim, now);
}

}  // namespace

bool lock_file_is_stale(const timespec& modified, const timespec& now) {
  if (modified.tv_sec > now.tv_sec || (modified.tv_sec == now.tv_sec && modified.tv_nsec > now.tv_nsec))
    return false;  // in the future: fresh until the clock passes it
  long long seconds = static_cast<long long>(now.tv_sec) - modified.tv_sec;
  long nanos = now.tv_nsec - modified.tv_nsec;
  if (nanos < 0) {
    --seconds;
    nanos += 1000000000L;
  }
  const long long stale_age = kLockStaleAge.count();
  return seconds > stale_age || (seconds == stale_age && nanos > 0);
}

DeviceLock::DeviceLock(std::string path, int fd)
    : path_(std::move(path)), held_(true), fd_(fd), refresher_(std::make_unique<Refresher>(fd)) {}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)),
      held_(std::exchange(other.held_, false)),
      fd_(std::exchange(other.fd_, -1)),
      refresher_(std::move(other.refresher_)) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release_device_lock(*this);
    path_ = std::move(other.path_);
    held_ = std::exchange(other.held_, false);
    fd_ = std::exchange(other.fd_, -1);
    refresher_ = std::move(other.refresher_);
  }
  return *this;
}

DeviceLock::~DeviceLock() { release_device_lock(*this); }

std::expected<DeviceLock, LockError> acquire_device_lock(const std::string& dir, std::chrono::nanoseconds wait) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return std::unexpected(LockIo{error.message()});
  if (auto own = check_own_directory(dir); !own) return std::unexpected(LockIo{own.error()});
  ::chmod(dir.c_str(), 0700);

  std::string path = dir + "/" + std::string(kLockFileName);
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // The holder's pid; staleness goes by the file's age, so a failed write changes nothing.
      (void)platform::base::write_all(fd, std::to_string(::getpid()) + "\n");
      return DeviceLock(std::move(path), fd);
    }
    if (errno != EEXIST) return std::unexpected(LockIo{errno_text(errno)});

    bool stale = is_stale(path);
    bool removed = stale && ::unlink(path.c_str()) == 0;
    if (std::chrono::steady_clock::now() - start >= wait) return std::unexpected(LockBusy{});
    // A stale file that could not be removed would otherwise make this loop spin.
    if (!removed) std::this_thread::sleep_for(kLockPollInterval);
  }
}

void release_device_lock(DeviceLock& lock) {
  lock.refresher_.reset();
  if (lock.held_) {
    // Remove the file only while it is still this lock's own: after a take-over by a
    // peer that judged it stale, the path names the peer's lock.
    struct stat mine {};
    struct stat there {};
    if (::fstat(lock.fd_, &mine) == 0 && ::lstat(lock.path_.c_str(), &there) == 0 && mine.st_dev == there.st_dev &&
        mine.st_ino == there.st_ino)
      ::unlink(lock.path_.c_str());
    lock.held_ = false;
  }
  if (lock.fd_ >= 0) {
    ::close(lock.fd_);
    lock.fd_ = -1;
  }
}

}  // namespace signin
