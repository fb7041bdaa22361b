// The device lock and the stamp file, between real processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "signin/src/device_lock.h"
#include "signin/src/signout_stamp.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The fixture makes only the temporary base directory. dir_ lies one level below it and does not
// exist at first, so a test either creates it or leaves that to acquire_device_lock.
class LockDir : public ::testing::Test {
 protected:
  test_support::TempDir base_dir_{"signin-lock-test"};
  // Members are initialized in the order of declaration: base_ reads base_dir_, and dir_ reads
  // base_, so these three lines must keep their order.
  std::string base_ = base_dir_.str();
  std::string dir_ = base_ + "/kesta-signin-test";
  std::string lock_path() const { return dir_ + "/device.lock"; }

  // Sets a file's modification time `offset` away from now.
  static void set_mtime(const std::string& path, std::chrono::milliseconds offset) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // times[0] is the access time and stays at now; only times[1], the modification time, is
    // moved.
    timespec times[2] = {now, now};
    // The sum is done in whole nanoseconds so that a negative offset borrows from the seconds.
    // With now at 1000 s and 100000000 ns, an offset of -19900 ms gives 980200000000 ns, which
    // splits into 980 s and 200000000 ns.
    long long nanos = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec +
                      static_cast<long long>(offset.count()) * 1000000LL;
    times[1].tv_sec = static_cast<time_t>(nanos / 1000000000LL);
    times[1].tv_nsec = static_cast<long>(nanos % 1000000000LL);
    // A failed ASSERT returns from this helper only: the test is marked as failed but goes on
    // after the call.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  // Gives -1 when the file can't be examined. A modification time in the future gives a negative
  // age too.
  static double mtime_age_seconds(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return -1;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The nanosecond part may be negative and then lowers the seconds: from 1000.1 to 1020.0 it is
    // 20 + (-0.1) = 19.9.
    return (now.tv_sec - info.st_mtim.tv_sec) + (now.tv_nsec - info.st_mtim.tv_nsec) / 1e9;
  }
};

// True only for the LockBusy error. A lock that was obtained and a LockIo failure both give false,
// so a test can't mistake a broken directory for a held lock.
bool is_busy(const std::expected<signin::DeviceLock, signin::LockError>& result) {
  return !result && std::holds_alternative<signin::LockBusy>(result.error());
}

// Empty for a lock that was obtained and for LockBusy, so a non-empty result also proves that the
// error was LockIo.
std::string io_text(const std::expected<signin::DeviceLock, signin::LockError>& result) {
  if (result || !std::holds_alternative<signin::LockIo>(result.error())) return "";
  return std::get<signin::LockIo>(result.error()).text;
}

// A child process that takes the lock, tells the parent through a pipe, holds it for
// `hold`, then releases it and ends.
pid_t spawn_holder(const std::string& dir, std::chrono::milliseconds hold) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    // Taken after the fork, so the child's own process is the holder and the parent competes with
    // it as a stranger.
    auto lock = signin::acquire_device_lock(dir, 5s);
    char byte = lock ? 'y' : 'n';
    [[maybe_unused]] auto w = ::write(ready[1], &byte, 1);
    std::this_thread::sleep_for(hold);
    // The release is explicit because _exit runs no destructors.
    if (lock) signin::release_device_lock(*lock);
    ::_exit(lock ? 0 : 1);
  }
  ::close(ready[1]);
  // Stays 0 if the child ends without writing: the parent has closed its own write end, so read
  // sees the end of the pipe instead of waiting for good. A failed fork ends the same way, and
  // both return -1.
  char byte = 0;
  [[maybe_unused]] auto r = ::read(ready[0], &byte, 1);
  ::close(ready[0]);
  return byte == 'y' ? pid : -1;
}

// A child ended by a signal gives -1, so it can't pass for a clean exit with 0.
int wait_exit(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The holder keeps the lock for 5 s and the waiter gives up after 3 s, so the answer has to come
// while the lock is still held.
TEST_F(LockDir, FreshForeignLockGivesBusyAfterTheWait) {
  pid_t holder = spawn_holder(dir_, 5s);
  ASSERT_GT(holder, 0);
  auto start = Clock::now();
  auto result = signin::acquire_device_lock(dir_, 3s);
  auto elapsed = Clock::now() - start;
  EXPECT_TRUE(is_busy(result));
  EXPECT_GE(elapsed, 3s);
  EXPECT_LT(elapsed, 12s);
  // Waiting for the holder comes first, because its file goes away only when it releases, about 2
  // s after the waiter gave up.
  EXPECT_EQ(wait_exit(holder), 0);
  EXPECT_FALSE(fs::exists(lock_path()));
}

TEST_F(LockDir, LockReleasedByAnotherProcessIsTakenWhileWaiting) {
  pid_t holder = spawn_holder(dir_, 500ms);
  ASSERT_GT(holder, 0);
  auto start = Clock::now();
  auto result = signin::acquire_device_lock(dir_, 3s);
  EXPECT_TRUE(result.has_value());
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_EQ(wait_exit(holder), 0);
  ASSERT_TRUE(result);
  // The first line of the lock file is the holder's process id. Finding our own there shows that
  // the file was written anew and is not the child's.
  std::ifstream in(lock_path());
  std::string pid;
  std::getline(in, pid);
  EXPECT_EQ(pid, std::to_string(::getpid()));
  signin::release_device_lock(*result);
  EXPECT_FALSE(result->held());
  EXPECT_FALSE(fs::exists(lock_path()));
}

// Voluntary context switches of the calling thread: each pause of the wait is one.
long pauses_so_far() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  // Only differences between two readings mean anything. Other threads of the process are not
  // counted, so their sleeps don't disturb the result.
  return usage.ru_nvcsw;
}

// Each case plants a lock file that no process holds, sets its age and checks three things:
// whether the lock is obtained, how long that took and whether the old file survived.
TEST_F(LockDir, LeftBehindFilesByAge) {
  struct Case {
    const char* name;
    std::chrono::milliseconds mtime_offset;
    std::chrono::milliseconds wait;
    bool taken;
    bool file_left;  // when not taken: whether the old file is still there
  };
  // With no wait, a stale file is removed but the call still ends busy, as there is no time for
  // another try. The 19 s case waits 300 ms and so ends at about 19.3 s, still below 20 s. The
  // 19.9 s case leaves the call 100 ms to look at the file.
  const Case cases[] = {
      {"21 s old: taken at once", -21s, 3000ms, true, false},
      {"21 s old, no wait: removed, still busy", -21s, 0ms, false, false},
      {"20.2 s old, no wait: removed", -20200ms, 0ms, false, false},
      {"19.9 s old, no wait: fresh", -19900ms, 0ms, false, true},
      {"19 s old: fresh", -19s, 300ms, false, true},
      {"in the future: never stale", 60s, 300ms, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(dir_);
    { std::ofstream(lock_path()) << "99999\n"; }
    // The stream above is already closed here. Text flushed later would set the modification time
    // back to now.
    set_mtime(lock_path(), c.mtime_offset);
    auto start = Clock::now();
    long before = pauses_so_far();
    auto result = signin::acquire_device_lock(dir_, c.wait);
    long pauses = pauses_so_far() - before;
    auto elapsed = Clock::now() - start;
    EXPECT_EQ(result.has_value(), c.taken);
    if (c.taken) {
      EXPECT_LT(elapsed, 2s);  // did not sit out the wait
      // A single pause between removing the file and trying again would show up as one voluntary
      // switch.
      EXPECT_EQ(pauses, 0) << "a removed stale file is followed by the next try at once";
    } else {
      EXPECT_TRUE(is_busy(result));
      EXPECT_GE(elapsed, c.wait);
      EXPECT_EQ(fs::exists(lock_path()), c.file_left);
    }
    if (result) signin::release_device_lock(*result);
    // Clears what a busy case left, so the next one starts without a file. Removing a missing file
    // is no error.
    fs::remove(lock_path());
  }
}

// Checks the comparison with fixed times, down to the nanosecond, which real files and clocks
// can't hit reliably. The limit itself is still fresh.
TEST(LockStale, MoreThanTwentySecondsBackOnTheWallClock) {
  struct Case {
    const char* name;
    timespec modified, now;
    bool stale;
  };
  // Seconds alone don't decide: 1000.1 to 1020.0 is 20 in whole seconds but only 19.9 s. From
  // 1000.999999999 to 1021.0 the seconds differ by 21, and taking off 999999999 ns leaves 20 s and
  // 1 ns, which is stale.
  const Case cases[] = {
      {"19.9 s", {1000, 100000000}, {1020, 0}, false},
      {"exactly 20 s", {1000, 0}, {1020, 0}, false},
      {"exactly 20 s, across a second", {1000, 500000000}, {1020, 500000000}, false},
      {"20 s and 1 ns", {1000, 0}, {1020, 1}, true},
      {"20 s and 1 ns, borrowing a second", {1000, 999999999}, {1021, 0}, true},
      {"20.1 s", {1000, 0}, {1020, 100000000}, true},
      {"an hour", {1000, 0}, {4600, 0}, true},
      {"now", {1000, 5}, {1000, 5}, false},
      {"1 ns ahead", {1000, 6}, {1000, 5}, false},
      {"an hour ahead", {4600, 0}, {1000, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(signin::lock_file_is_stale(c.modified, c.now), c.stale) << c.name;
}

// The holder outlasts the 3 s wait by half a second, so the waiter goes through its full number of
// pauses.
TEST_F(LockDir, WaiterTriesEveryFortyMilliseconds) {
  pid_t holder = spawn_holder(dir_, 3500ms);
  ASSERT_GT(holder, 0);
  // Read after spawn_holder has returned, because its blocking read from the pipe may count as a
  // pause as well.
  long before = pauses_so_far();
  auto start = Clock::now();
  auto result = signin::acquire_device_lock(dir_, 3s);
  auto elapsed = Clock::now() - start;
  long pauses = pauses_so_far() - before;
  std::printf("[ timing ] 3 s wait: %ld pauses in %lld ms\n", pauses,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  EXPECT_TRUE(is_busy(result));
  // 3 s of 40 ms pauses is 75 of them; a late wake-up only makes each a little longer.
  EXPECT_LE(pauses, 78);
  // Allows pauses of up to about 54 ms on average (3000 / 55) on a loaded machine; a much longer
  // interval between tries would fail here.
  EXPECT_GE(pauses, 55);
  EXPECT_GE(elapsed, 3s);
  EXPECT_EQ(wait_exit(holder), 0);
}

TEST_F(LockDir, StuckHolderIsTakenOverOnceItsRefreshEnds) {
  // A holder that lives on but never gets to release: its refresh ends after 60 s, and
  // 20 s after its last refresh the file is stale like a dead holder's.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(ready[0]);
    auto lock = signin::acquire_device_lock(dir_, 5s);
    char byte = lock ? 'y' : 'n';
    [[maybe_unused]] auto w = ::write(ready[1], &byte, 1);
    // Far longer than the 100 s the parent waits, so the takeover can't come from the holder
    // ending by itself.
    std::this_thread::sleep_for(300s);
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  [[maybe_unused]] auto r = ::read(ready[0], &byte, 1);
  ::close(ready[0]);
  ASSERT_EQ(byte, 'y');

  auto start = Clock::now();
  // Must exceed the expected 55 + 20 = 75 s, or the call would end busy before the file turns
  // stale.
  auto result = signin::acquire_device_lock(dir_, 100s);
  auto elapsed = Clock::now() - start;
  std::printf("[ timing ] stuck holder taken over after %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // Checked only after the holder was killed and reaped, so a failure here leaves no sleeping
  // child behind.
  ASSERT_TRUE(result) << "a living holder kept the lock for good";
  // Last refresh 55 s after taking (the next one would pass 60 s), stale 20 s later.
  EXPECT_GE(elapsed, 74s);
  // Seven seconds above the expected 75 s, as room for late wake-ups.
  EXPECT_LT(elapsed, 82s);
  signin::release_device_lock(*result);
}

TEST_F(LockDir, StaleLockThatCannotBeRemovedGivesBusyAfterTheWait) {
  // A non-empty directory in the lock's place: it exists, is old, and unlink fails.
  fs::create_directories(lock_path() + "/inside");
  set_mtime(lock_path(), -60s);
  auto start = Clock::now();
  auto result = signin::acquire_device_lock(dir_, 1s);
  auto elapsed = Clock::now() - start;
  EXPECT_TRUE(is_busy(result));
  EXPECT_GE(elapsed, 1s);
  EXPECT_LT(elapsed, 6s);
}

TEST_F(LockDir, SixteenProcessesNeverHoldItTogether) {
  // Lies beside the lock directory, so it can't get in the way of the lock's own files.
  const std::string marker = base_ + "/holder";
  constexpr int kProcesses = 16;
  // 16 processes with 12 rounds each make 192 turns, all of which have to fit into the 60 s that
  // each single try may wait.
  constexpr int kRounds = 12;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int code = 0;
      for (int round = 0; round < kRounds && code == 0; ++round) {
        auto lock = signin::acquire_device_lock(dir_, 60s);
        if (!lock) {
          code = 2;
          break;
        }
        // Exactly one holder may create the marker.
        int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) code = 3;
        else ::close(fd);
        // Keeps the marker in place for a moment, so that a second holder would run into it.
        std::this_thread::sleep_for(2ms);
        // The marker goes before the lock does. In the opposite order the next holder could still
        // find it and report 3 without any overlap. A process that failed to create the marker
        // leaves the other's alone.
        if (fd >= 0) ::unlink(marker.c_str());
        signin::release_device_lock(*lock);
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  // Every child is reaped before the files are checked, so none can still be holding the lock.
  for (pid_t pid : children) EXPECT_EQ(wait_exit(pid), 0) << "2: no lock, 3: two holders at once";
  EXPECT_FALSE(fs::exists(lock_path()));
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(LockDir, HeldLockStaysFreshPastTheStaleAge) {
  auto lock = signin::acquire_device_lock(dir_, 1s);
  ASSERT_TRUE(lock);
  // Make the file look older than the stale age, as if the holder had held it 30 s.
  set_mtime(lock_path(), -30s);
  ASSERT_GT(mtime_age_seconds(lock_path()), 29);
  // The loop ends as soon as a refresh brings the age back to 20 s or less, and after 8 s at the
  // latest.
  auto deadline = Clock::now() + 8s;
  while (mtime_age_seconds(lock_path()) > 20 && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
  EXPECT_LT(mtime_age_seconds(lock_path()), 2);

  // Another process now finds it fresh and gives up.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // _exit also keeps the child from destroying its inherited copies of the lock and the temporary
  // directory, which belong to the parent.
  if (pid == 0) ::_exit(is_busy(signin::acquire_device_lock(dir_, 200ms)) ? 0 : 1);
  EXPECT_EQ(wait_exit(pid), 0);

  signin::release_device_lock(*lock);
  EXPECT_FALSE(fs::exists(lock_path()));
  signin::release_device_lock(*lock);  // a second release does nothing
}

TEST_F(LockDir, StampIsNeitherWrittenIntoNorWaitedOnAFifo) {
  fs::create_directories(dir_);
  const std::string fifo = dir_ + "/signed-out-at";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Writes the stamp on a thread of its own. On a write that still waits after 3 s, a
  // reader is opened so that it can end, and the answer is none.
  auto write_in_time = [&]() -> std::optional<bool> {
    std::promise<bool> done;
    auto answer = done.get_future();
    std::thread writer([&] { done.set_value(signin::write_signed_out_at(dir_, 42)); });
    if (answer.wait_for(3s) == std::future_status::ready) {
      writer.join();
      return answer.get();
    }
    // A non-blocking open for reading succeeds on a fifo without a writer, and it lets a writer
    // stuck in its own open go on, so join can return.
    int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0) ::close(unblock);
    return std::nullopt;
  };
  EXPECT_EQ(write_in_time(), std::optional<bool>(false)) << "no reader";

  // With a reader present, opening the fifo for writing would succeed, so here the refusal can't
  // rest on a failed open for lack of a reader.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(write_in_time(), std::optional<bool>(false)) << "a reader waiting";
  char buffer[32];
  // Without data, read gives 0 if no writer is left or -1 if one is still open; only a positive
  // count means that bytes arrived.
  EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "something was written into the fifo";
  ::close(reader);

  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(signin::read_signed_out_at(dir_), 0);
}

// The path is the same but the file is a new one with another process id, so release may not go by
// the path alone.
TEST_F(LockDir, ReleaseLeavesAPeersLockAlone) {
  auto lock = signin::acquire_device_lock(dir_, 1s);
  ASSERT_TRUE(lock);
  // A peer judged the file stale, removed it and took the lock itself.
  fs::remove(lock_path());
  { std::ofstream(lock_path()) << "12345\n"; }
  signin::release_device_lock(*lock);
  EXPECT_TRUE(fs::exists(lock_path()));
}

TEST_F(LockDir, DropReleases) {
  {
    auto lock = signin::acquire_device_lock(dir_, 1s);
    ASSERT_TRUE(lock);
  }
  EXPECT_FALSE(fs::exists(lock_path()));
}

TEST_F(LockDir, CreatesTheDirectoryPrivate) {
  auto lock = signin::acquire_device_lock(dir_ + "/a/b", 1s);
  ASSERT_TRUE(lock);
  struct stat info {};
  ASSERT_EQ(::stat((dir_ + "/a/b").c_str(), &info), 0);
  // A plain mkdir under the common umask 022 would give 0755, so 0700 shows that the mode was
  // asked for.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(LockDir, RefusesDirectoriesItDoesNotOwn) {
  fs::create_directories(base_ + "/real");
  fs::create_directory_symlink(base_ + "/real", dir_);
  EXPECT_EQ(io_text(signin::acquire_device_lock(dir_, 0s)), "sign-in directory is a symbolic link");
  EXPECT_FALSE(fs::exists(base_ + "/real/device.lock"));

  { std::ofstream(base_ + "/file") << "x"; }
  // A directory can't be created below a regular file. Only the kind of error is checked here, not
  // its wording.
  EXPECT_FALSE(io_text(signin::acquire_device_lock(base_ + "/file/sub", 0s)).empty());

  // Giving a directory to another user takes root, so this part is skipped in ordinary runs.
  if (::geteuid() == 0) {
    std::string foreign = base_ + "/foreign";
    fs::create_directories(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_EQ(io_text(signin::acquire_device_lock(foreign, 0s)), "sign-in directory is owned by another user");
    EXPECT_FALSE(fs::exists(foreign + "/device.lock"));
    { std::ofstream(foreign + "/signed-out-at") << "42\n"; }
    // The stamp inside is well formed, so 0 here comes from the directory's owner and not from the
    // text.
    EXPECT_EQ(signin::read_signed_out_at(foreign), 0);
    EXPECT_FALSE(signin::write_signed_out_at(foreign, 7));
  }
}

TEST_F(LockDir, StampFileRoundTripAndLinks) {
  fs::create_directories(dir_);
  EXPECT_EQ(signin::read_signed_out_at(dir_), 0);  // missing
  ASSERT_TRUE(signin::write_signed_out_at(dir_, 1767168000123));
  std::ifstream in(dir_ + "/signed-out-at");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "1767168000123\n");
  EXPECT_EQ(signin::read_signed_out_at(dir_), 1767168000123);
  // Without truncation, "5\n" would replace just the first two characters and leave
  // "67168000123\n" behind it.
  ASSERT_TRUE(signin::write_signed_out_at(dir_, 5));  // truncates the longer text
  EXPECT_EQ(signin::read_signed_out_at(dir_), 5);

  {
    // The literal is split because a hex escape takes in all hex digits that follow: "\xff42"
    // would be read as a single escape.
    std::ofstream(dir_ + "/signed-out-at", std::ios::trunc) << "\xff"
                                                               "42";
  }
  EXPECT_EQ(signin::read_signed_out_at(dir_), 0);  // not UTF-8

  // A planted link is neither read nor written through.
  fs::remove(dir_ + "/signed-out-at");
  { std::ofstream(base_ + "/elsewhere") << "42\n"; }
  fs::create_symlink(base_ + "/elsewhere", dir_ + "/signed-out-at");
  // The link's target holds a valid 42, so 0 proves that it was not followed.
  EXPECT_EQ(signin::read_signed_out_at(dir_), 0);
  EXPECT_FALSE(signin::write_signed_out_at(dir_, 7));
  std::ifstream target(base_ + "/elsewhere");
  std::string kept((std::istreambuf_iterator<char>(target)), {});
  EXPECT_EQ(kept, "42\n");

  // A linked directory is not read either.
  fs::create_directories(base_ + "/other");
  { std::ofstream(base_ + "/other/signed-out-at") << "42\n"; }
  fs::create_directory_symlink(base_ + "/other", base_ + "/linked");
  // Read by its real path the stamp is found, so the 0 on the next line can only be due to the
  // link.
  EXPECT_EQ(signin::read_signed_out_at(base_ + "/other"), 42);
  EXPECT_EQ(signin::read_signed_out_at(base_ + "/linked"), 0);
}

}  // namespace
