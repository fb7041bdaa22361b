// Start-up cost of the program beside a minimal WebKitGTK program of our own, both
// opening the stand-in panel page: time from exec to the page's first paint, and peak
// resident memory (the UI process, and the UI process with the engine's helper
// processes). Run inside the test sandbox with a display:
//   tests/sandbox/sandbox.sh --display -- build/bench/startup/startup_bench [runs]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/origin/test_origin.h"
#include "tests/window/program_harness.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kProgram = STARTUP_PROGRAM;
constexpr const char* kMinimal = STARTUP_MINIMAL;
constexpr const char* kPanelUrl = "https://app.kesta.example/app/vantrel?standalone=1&sv=1.0.0.13";

// Reports the first paint: two animation frames after the first frame was scheduled.
constexpr const char* kPaintReporter =
    "<script>requestAnimationFrame(function(){requestAnimationFrame(function(){"
    "fetch('/bench/painted',{method:'POST'});});});</script>";

std::mutex paint_mutex;
std::optional<Clock::time_point> painted_at;

long vm_hwm_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

struct Sample {
  double paint_ms = 0;
  long ui_kib = 0, tree_kib = 0;
};

std::optional<Sample> run_once(const std::string& program, const std::vector<std::string>& args) {
  {
    std::lock_guard lock(paint_mutex);
    painted_at.reset();
  }
  auto start = Clock::now();
  window_test::Child child(program, args,
                           window_test::program_env({{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                                                     {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}));
  std::optional<Clock::time_point> at;
  for (auto deadline = start + 30s; Clock::now() < deadline && !at;) {
    std::this_thread::sleep_for(1ms);
    std::lock_guard lock(paint_mutex);
    at = painted_at;
  }
  if (!at) return std::nullopt;
  std::this_thread::sleep_for(500ms);  // let the peaks settle after the first paint
  Sample s;
  s.paint_ms = std::chrono::duration<double, std::milli>(*at - start).count();
  s.ui_kib = vm_hwm_kib(child.pid());
  s.tree_kib = s.ui_kib;
  for (pid_t helper : window_test::child_processes(child.pid())) s.tree_kib += vm_hwm_kib(helper);
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

  // The stand-in panel page, as the stand-in origin holds it, with the paint reporter.
  std::ifstream file(test_origin::default_pages_dir() / "app.kesta.example/app/vantrel");
  std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (page.empty()) {
    std::fprintf(stderr, "startup_bench: no stand-in panel page\n");
    return 1;
  }
  auto body_end = page.rfind("</body>");
  page.insert(body_end == std::string::npos ? page.size() : body_end, kPaintReporter);

  test_origin::Origin origin;
  origin.route("/app/vantrel", [page](const test_origin::Request&) {
    test_origin::Response r;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    r.body = page;
    return r;
  });
  origin.route("/bench/painted", [](const test_origin::Request&) {
    std::lock_guard lock(paint_mutex);
    if (!painted_at) painted_at = Clock::now();
    test_origin::Response r;
    r.status = 204;
    return r;
  });
  if (auto started = origin.start(443); !started) {
    std::fprintf(stderr, "startup_bench: origin: %s\n", started.error().c_str());
    return 1;
  }

  struct Subject {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::vector<Sample> samples;
  };
  // The program opens the panel address with no argument, as a user starts it.
  std::vector<Subject> subjects = {{"kesta-vantrel", kProgram, {}, {}}, {"minimal webview", kMinimal, {kPanelUrl}, {}}};

  // One warm-up each (disk cache, fonts), then rounds that take turns at going first.
  for (auto& s : subjects) (void)run_once(s.program, s.args);
  for (int i = 0; i < runs; ++i) {
    for (std::size_t k = 0; k < subjects.size(); ++k) {
      auto& s = subjects[(k + i) % subjects.size()];
      auto sample = run_once(s.program, s.args);
      if (!sample) {
        std::fprintf(stderr, "startup_bench: %s did not paint within 30 s\n", s.name);
        return 1;
      }
      s.samples.push_back(*sample);
    }
  }

  std::printf("%-16s %6s %12s %12s %12s %14s\n", "", "runs", "paint ms", "min ms", "UI peak MB", "tree peak MB");
  std::vector<double> paint_medians, ui_medians, tree_medians;
  for (auto& s : subjects) {
    std::vector<double> paint, ui, tree;
    for (auto& x : s.samples) {
      paint.push_back(x.paint_ms);
      ui.push_back(x.ui_kib / 1024.0);
      tree.push_back(x.tree_kib / 1024.0);
    }
    paint_medians.push_back(median(paint));
    ui_medians.push_back(median(ui));
    tree_medians.push_back(median(tree));
    std::printf("%-16s %6zu %12.1f %12.1f %12.1f %14.1f\n", s.name, s.samples.size(), median(paint),
                *std::min_element(paint.begin(), paint.end()), median(ui), median(tree));
  }
  double ratio = paint_medians[0] / paint_medians[1];
  double ui_extra = ui_medians[0] - ui_medians[1], tree_extra = tree_medians[0] - tree_medians[1];
  std::printf("start-up ratio (median): %.3f x; UI peak RSS difference: %+.1f MB; tree: %+.1f MB\n", ratio, ui_extra,
              tree_extra);
  // The aim: start-up within 1.10 x of the minimal program, peak memory within 10 MB.
  std::printf("target (<= 1.10 x, <= +10 MB): %s\n", ratio <= 1.10 && ui_extra <= 10 && tree_extra <= 10 ? "met" : "missed");
  return 0;
}
