// The write loop, the child reaper and the panic, with real pipes, signals and children.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "platform/base/panic.h"
#include "platform/base/reaper.h"
#include "platform/base/write_all.h"

namespace {

using namespace std::chrono_literals;

struct Pipe {
  int read_end = -1, write_end = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
};

void on_signal(int) {}

// A write much larger than the pipe blocks, is interrupted by signals (no SA_RESTART, so
// write(2) returns early) and comes out in pieces; every byte must still arrive in order.
TEST(WriteAll, EverythingArrivesThroughPartialAndInterruptedWrites) {
  struct sigaction action {};
  action.sa_handler = on_signal;  // no SA_RESTART
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  Pipe pipe;
  std::string data(4 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);

  const pthread_t writer_thread = pthread_self();
  std::atomic<bool> done{false};
  std::string received;
  std::thread reader([&] {
    char buffer[8192];
    int interruptions = 0;
    for (;;) {
      // Let the writer fill the pipe and block, then interrupt it.
      if (interruptions < 20 && !done) {
        std::this_thread::sleep_for(2ms);
        pthread_kill(writer_thread, SIGUSR1);
        ++interruptions;
      }
      const ssize_t n = ::read(pipe.read_end, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  const auto written = platform::base::write_all(pipe.write_end, data);
  done = true;
  ::close(pipe.write_end);
  pipe.write_end = -1;
  reader.join();
  ::sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_TRUE(written.has_value());
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data);
}

TEST(WriteAll, GivesTheErrorNumberOfTheFailedWrite) {
  Pipe pipe;
  ::close(pipe.read_end);
  pipe.read_end = -1;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  const auto written = platform::base::write_all(pipe.write_end, "nobody reads this");
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), EPIPE);
}

pid_t child_that_exits_after(std::chrono::milliseconds delay) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::usleep(static_cast<useconds_t>(std::chrono::microseconds(delay).count()));
    ::_exit(3);
  }
  return pid;
}

// True once `pid` is no longer our child at all: reaped by someone else.
bool gone_within(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// The reaper takes exactly the children it is handed: ours, ended meanwhile, keeps its
// exit status for us.
TEST(Reaper, ReapsTheChildrenItIsHandedAndNoOther) {
  const pid_t handed_early = child_that_exits_after(0ms);
  const pid_t handed_late = child_that_exits_after(200ms);
  const pid_t kept = child_that_exits_after(0ms);
  ASSERT_GT(handed_early, 0);
  ASSERT_GT(handed_late, 0);
  ASSERT_GT(kept, 0);
  std::this_thread::sleep_for(50ms);  // handed_early is a zombie by now
  EXPECT_TRUE(platform::base::reap_when_done(handed_early));
  EXPECT_TRUE(platform::base::reap_when_done(handed_late));
  EXPECT_TRUE(gone_within(handed_early, 10s));
  EXPECT_TRUE(gone_within(handed_late, 10s));

  int status = 0;
  ASSERT_EQ(::waitpid(kept, &status, 0), kept);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

TEST(PanicDeathTest, WritesTheLineAndAborts) {
  EXPECT_DEATH(platform::base::panic("the built-in tables do not resolve"), "^the built-in tables do not resolve\n$");
}

}  // namespace
