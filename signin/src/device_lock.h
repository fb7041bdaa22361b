// The device lock: the file "device.lock" in the sign-in directory, created
// exclusively, which lets one operation at a time, in any shell, change the shared
// sign-in. A file older than 20 s is taken as left behind and removed.
//
// While a lock is held its file's modification time is refreshed every 5 s, so that
// an operation that runs longer than 20 s is not taken over half-way. The refreshing
// ends 60 s after the lock was taken: no operation holds it that long unless it is
// stuck, and a stuck holder that still lives must not keep every other shell out for
// ever. Its file then goes stale 20 s after the last refresh, as a dead holder's does.
#pragma once

#include <chrono>
#include <ctime>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace signin {

inline constexpr std::string_view kLockFileName = "device.lock";
inline constexpr std::chrono::seconds kLockStaleAge{20};
inline constexpr std::chrono::milliseconds kLockPollInterval{40};
inline constexpr std::chrono::seconds kLockRefreshInterval{5};
// The longest hold is a sign-in with two requests of at most 16 s each (8 s to the
// status and headers, 8 s more for the body) and a few secret-store calls; 60 s leaves
// the store almost half a minute besides.
inline constexpr std::chrono::seconds kLockRefreshLimit{60};

struct LockBusy {};
struct LockIo {
  std::string text;
};
// `LockBusy`: the wait was used up while another holder's file existed.
// `LockIo`: the directory or the file could not be created, or the directory is not
// this user's own; the text says why.
using LockError = std::variant<LockBusy, LockIo>;

// A held lock. Releasing removes the file once (only if it is still this lock's own
// file); dropping a held lock releases it.
class DeviceLock {
 public:
  DeviceLock(DeviceLock&& other) noexcept;
  DeviceLock& operator=(DeviceLock&& other) noexcept;
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;
  ~DeviceLock();

  const std::string& path() const { return path_; }
  bool held() const { return held_; }

  struct Refresher;

 private:
  friend std::expected<DeviceLock, LockError> acquire_device_lock(const std::string&, std::chrono::nanoseconds);
  friend void release_device_lock(DeviceLock& lock);
  DeviceLock(std::string path, int fd);

  std::string path_;
  bool held_ = false;
  int fd_ = -1;
  std::unique_ptr<Refresher> refresher_;
};

// Whether a lock file last modified at `modified` is stale at `now` (both on the wall
// clock): not in the future and more than 20 s old. Exactly 20 s is not stale; 20 s and
// 1 ns is.
bool lock_file_is_stale(const timespec& modified, const timespec& now);

// Creates the directory when missing (mode 0700), then tries to create the lock
// file every 40 ms until `wait` is used up. At least one attempt is made.
std::expected<DeviceLock, LockError> acquire_device_lock(const std::string& dir, std::chrono::nanoseconds wait);

// Removes the lock file if the lock is held, and marks it not held. Failures are ignored.
void release_device_lock(DeviceLock& lock);

}  // namespace signin
