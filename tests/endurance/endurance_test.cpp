// Endurance: one run of the real program takes 100,000 small page calls and 1,000 calls of
// one megabyte each, every one answered and checked by the page, and the program's own
// (UI) process ends the run where it was after the warm-up: resident memory, threads and
// open descriptors within the margins below. A test of no growth, not of speed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/origin/test_origin.h"
#include "tests/support/child_process.h"

namespace {

using nlohmann::json;

// A thread's name is its creator's unless it names itself: the program's own threads
// carry the program's file name (at most 15 bytes of it).
const std::string kProgramName =
    std::string(std::string_view(KESTA_PROGRAM).substr(std::string_view(KESTA_PROGRAM).rfind('/') + 1)).substr(0, 15);

constexpr int kSmallCalls = 100000;
constexpr int kBigCalls = 1000;
constexpr int kWarmSmallCalls = 10000;
constexpr int kWarmBigCalls = 100;

// Resident memory: the allocator keeps some of what the megabyte calls freed, and how much
// differs from one idle moment to the next (up to 5.2 MB apart in runs here, on some 163
// MB). A leak per call lies beyond the margin: 130 bytes a small call or 13 KB a big one
// gives more, a kept request or argument far more (1 GB for the arguments).
constexpr long kRssMarginKib = 12 * 1024;
// The program's own threads (they carry its name) and its open descriptors come back
// exactly to where they were. The engine and GLib start and end threads of their own on
// demand (a painting monitor, a pool of GIO workers): those may differ by a few.
constexpr int kOwnThreadMargin = 0;
constexpr int kOtherThreadMargin = 4;
constexpr int kFdMargin = 0;
// What is let go at the end of the run may take a moment to go: the figures are sampled
// until they are within the margins, for at most this long. A leak never gets there.
constexpr auto kSettleTime = std::chrono::seconds(10);
// The engine's memory monitor makes its first reading about 5 s after the program starts
// and from then on keeps /proc/meminfo, /proc/zoneinfo and the process's cgroup file open.
// A warm-up that ends sooner would count those three as growth, so the figures before the
// run wait for that reading, for at most this long after the start.
constexpr auto kMemoryMonitorWait = std::chrono::seconds(15);
constexpr std::string_view kMemoryMonitorFile = "/proc/meminfo";

struct Figures {
  long rss_kib = -1;
  int threads = -1;
  int own_threads = 0;  // named as the program
  int fds = -1;
  std::map<std::string, int> thread_names;  // how many threads bear each name
};

Figures measure(pid_t pid) {
  Figures f;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) f.rss_kib = std::stol(line.substr(6));
    if (line.rfind("Threads:", 0) == 0) f.threads = std::stoi(line.substr(8));
  }
  if (DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
    f.fds = 0;
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++f.fds;
    }
    closedir(dir);
  }
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* dir = opendir(tasks.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::ifstream comm(tasks + "/" + entry->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      ++f.thread_names[name];
      if (name == kProgramName) ++f.own_threads;
    }
    closedir(dir);
  }
  return f;
}

bool holds_open(pid_t pid, std::string_view path) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char target[256];
    const ssize_t n = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target);
    if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == path) found = true;
  }
  closedir(dir);
  return found;
}

bool within_margins(const Figures& before, const Figures& after) {
  const int other_before = before.threads - before.own_threads, other_after = after.threads - after.own_threads;
  return after.rss_kib - before.rss_kib <= kRssMarginKib &&
         after.own_threads - before.own_threads <= kOwnThreadMargin &&
         other_after - other_before <= kOtherThreadMargin && after.fds - before.fds <= kFdMargin;
}

std::string text(const Figures& f) {
  std::string names;
  for (const auto& [name, count] : f.thread_names) names += " " + name + "*" + std::to_string(count);
  return "rss " + std::to_string(f.rss_kib) + " KiB, threads " + std::to_string(f.threads) + " (" +
         std::to_string(f.own_threads) + " own;" + names + "), fds " + std::to_string(f.fds);
}

TEST(Endurance, ManyCallsLeaveMemoryThreadsAndDescriptorsWhereTheyWere) {
  test_origin::Origin origin;
  std::mutex mutex;
  std::vector<json> reports;
  std::atomic<bool> proceed{false};
  origin.route("/endurance/report", [&](const test_origin::Request& request) {
    auto value = json::parse(request.body, nullptr, false);
    std::lock_guard lock(mutex);
    if (!value.is_discarded()) reports.push_back(std::move(value));
    return test_origin::Response{200, {{"Content-Type", "text/plain"}}, "ok"};
  });
  origin.route("/endurance/proceed", [&](const test_origin::Request&) {
    return test_origin::Response{
        200, {{"Content-Type", "text/plain"}, {"Cache-Control", "no-store"}}, proceed ? "go" : "wait"};
  });
  // The figures at each tenth of the run, taken as the page announces it.
  std::atomic<pid_t> program_pid{0};
  std::vector<Figures> progress;
  origin.route("/endurance/progress", [&](const test_origin::Request&) {
    if (pid_t pid = program_pid.load()) {
      Figures now = measure(pid);
      std::lock_guard lock(mutex);
      progress.push_back(std::move(now));
    }
    return test_origin::Response{200, {{"Content-Type", "text/plain"}}, "ok"};
  });
  ASSERT_TRUE(origin.start(443));
  auto wait_tag = [&](const std::string& tag, std::chrono::seconds timeout) -> std::optional<json> {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard lock(mutex);
        for (const auto& r : reports) {
          if (r.value("tag", "") == tag || r.value("tag", "") == "failure") return r;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  };

  const std::string url = "https://app.kesta.example/endurance/run.html?small=" + std::to_string(kSmallCalls) +
                          "&big=" + std::to_string(kBigCalls) + "&warm_small=" + std::to_string(kWarmSmallCalls) +
                          "&warm_big=" + std::to_string(kWarmBigCalls);
  test_support::ChildProcess program({KESTA_PROGRAM, url});
  ASSERT_TRUE(program.started());
  program_pid = program.pid();
  const auto program_started = std::chrono::steady_clock::now();

  auto warm = wait_tag("warm", std::chrono::seconds(120));
  ASSERT_TRUE(warm) << "no warm-up report";
  ASSERT_EQ((*warm)["tag"], "warm") << warm->dump();
  EXPECT_EQ((*warm)["small_ok"], kWarmSmallCalls) << warm->dump();
  EXPECT_EQ((*warm)["big_ok"], kWarmBigCalls) << warm->dump();
  while (!holds_open(program.pid(), kMemoryMonitorFile) &&
         std::chrono::steady_clock::now() - program_started < kMemoryMonitorWait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const Figures before = measure(program.pid());
  const auto started = std::chrono::steady_clock::now();
  proceed = true;

  auto done = wait_tag("done", std::chrono::seconds(600));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(done) << "no report of the measured part";
  ASSERT_EQ((*done)["tag"], "done") << done->dump();
  const auto ended = std::chrono::steady_clock::now();
  Figures after = measure(program.pid());
  while (!within_margins(before, after) && std::chrono::steady_clock::now() - ended < kSettleTime) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    after = measure(program.pid());
  }
  std::printf("endurance: %d small and %d big calls in %.1f s (page: %.1f s)\n", kSmallCalls, kBigCalls, seconds,
              (*done)["ms"].get<double>() / 1000);
  std::printf("endurance: after warm-up %s\n", text(before).c_str());
  {
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < progress.size(); ++i) {
      std::printf("endurance: at %zu/%zu rss %ld KiB, threads %d, fds %d\n", i + 1, progress.size(),
                  progress[i].rss_kib, progress[i].threads, progress[i].fds);
    }
  }
  std::printf("endurance: after the run %s\n", text(after).c_str());

  // Every call answered, and answered right.
  EXPECT_EQ((*done)["small_n"], kSmallCalls);
  EXPECT_EQ((*done)["big_n"], kBigCalls);
  EXPECT_EQ((*done)["small_ok"], kSmallCalls) << done->dump();
  EXPECT_EQ((*done)["big_ok"], kBigCalls) << done->dump();
  EXPECT_TRUE((*done)["first_failure"].is_null()) << done->dump();
  EXPECT_EQ((*done)["ticks_got"], (*done)["ticks_sent"]) << done->dump();
  EXPECT_TRUE(program.running());

  ASSERT_GT(before.rss_kib, 0);
  ASSERT_GT(before.threads, 0);
  ASSERT_GT(before.fds, 0);
  const std::string change = text(before) + " -> " + text(after);
  EXPECT_LE(after.rss_kib - before.rss_kib, kRssMarginKib) << change;
  EXPECT_LE(after.own_threads - before.own_threads, kOwnThreadMargin) << change;
  EXPECT_LE((after.threads - after.own_threads) - (before.threads - before.own_threads), kOtherThreadMargin) << change;
  EXPECT_LE(after.fds - before.fds, kFdMargin) << change;
}

}  // namespace
