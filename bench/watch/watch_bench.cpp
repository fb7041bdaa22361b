// The sign-out watch's periodic check when nothing changed, as the watcher thread runs
// it: a real window on a running event loop, the check called from a thread of its own.
// The figure is the CPU time of the whole process per check (the check's own thread and
// whatever it makes the event-loop thread do), once with no stamp file and once with a
// stamp that was already acted on. Run inside the test sandbox with a display:
//   tests/sandbox/sandbox.sh --display -- build/bench/watch/watch_bench [checks]
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/webview/application.h"
#include "signin/src/last_signed_out_seen.h"
#include "src/signin/signed_out_watch.h"
#include "tests/support/bench_figures.h"

namespace wv = platform::webview;

namespace {

constexpr double kGoalMicros = 10.0;

double cpu_micros() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

double wall_micros() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

struct Figure {
  double cpu = 0, wall = 0;  // microseconds per check, median of the batches
};

// Batches of checks; the median batch speaks for the run.
Figure measure(const wv::Window& window, const std::string& start_url, int checks) {
  constexpr int kBatches = 21;
  std::vector<double> cpu, wall;
  const int per_batch = std::max(1, checks / kBatches);
  for (int b = 0; b < kBatches; ++b) {
    double c0 = cpu_micros(), w0 = wall_micros();
    for (int i = 0; i < per_batch; ++i) {
      if (!kesta::check_signed_out_elsewhere(window, start_url)) {
        std::fprintf(stderr, "watch_bench: the check ended the watch\n");
        std::_Exit(1);
      }
    }
    cpu.push_back((cpu_micros() - c0) / per_batch);
    wall.push_back((wall_micros() - w0) / per_batch);
  }
  std::sort(cpu.begin(), cpu.end());
  std::sort(wall.begin(), wall.end());
  return {cpu[kBatches / 2], wall[kBatches / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  const int checks = argc > 1 ? std::max(21, std::atoi(argv[1])) : 21000;

  // A sign-in directory of the bench's own; the process's environment is where the
  // check looks for it, as in the program.
  char pattern[] = "/tmp/watch-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  ::setenv("KESTA_SIGNIN_DIR", dir.c_str(), 1);
  const std::string start_url = "https://app.kesta.example/app/vantrel?standalone=1&sv=1.0.0.13";

  std::thread worker;
  auto setup = [&](wv::AppHandle& app) -> std::expected<void, std::string> {
    wv::WindowAttributes a;
    a.label = "main";
    a.page = wv::RemotePage{"about:blank"};
    auto window = app.build_window(a);
    if (!window) return std::unexpected(window.error());
    worker = std::thread([window = *window, start_url, dir, checks] {
      Figure absent = measure(window, start_url, checks);
      // A stamp on disk that was acted on already: read and compared, nothing done.
      std::ofstream(dir + "/signed-out-at") << "1767225600000\n";
      signin::last_signed_out_seen::swap(1767225600000);
      Figure seen = measure(window, start_url, checks);

      std::printf("sign-out watch check, nothing changed (median of 21 batches, %d checks each)\n", checks / 21);
      std::printf("  no stamp file      CPU %6.2f us   wall %6.2f us\n", absent.cpu, absent.wall);
      std::printf("  stamp already seen CPU %6.2f us   wall %6.2f us\n", seen.cpu, seen.wall);
      const double worst = std::max(absent.cpu, seen.cpu);
      bench::print_target("watch-check-cpu", bench::figure("%.2f us", worst), bench::figure("< %.0f us", kGoalMicros),
                          worst < kGoalMicros);
      std::fflush(stdout);
      std::_Exit(0);
    });
    return {};
  };
  auto app = wv::Application::build(wv::AppContext{}, nullptr, setup);
  if (!app) {
    std::fprintf(stderr, "watch_bench: %s\n", app.error().c_str());
    return 1;
  }
  return (*app)->run();
}
