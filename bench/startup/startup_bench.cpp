// Start-up cost of the program beside a bare WebKitGTK window of our own, all opening
// the stand-in panel page: time from exec to the page's first paint, and peak resident
// memory of the UI process and of the whole process tree (the UI process and every
// process under it, each at its own peak). The program runs twice a round, with shared
// sign-in on (as a user starts it, with an empty store) and off, which prices the
// sign-in. When Debian's chromium is installed, its app mode on the same page is a
// further column. Rounds take turns at which subject goes first; each verdict is the
// median of per-round paired figures. Run inside the test sandbox:
//   tests/sandbox/sandbox.sh --display --keyring -- build/bench/startup/startup_bench [rounds]
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/origin/test_origin.h"
#include "tests/support/bench_figures.h"
#include "tests/support/panel_page.h"
#include "tests/support/processes.h"
#include "tests/window/program_harness.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kProgram = STARTUP_PROGRAM;
constexpr const char* kMinimal = STARTUP_MINIMAL;
constexpr const char* kPanelUrl = "https://app.kesta.example/app/vantrel?standalone=1&sv=1.0.0.13";

constexpr double kGoalPaintRatio = 1.02;  // shell over bare window, paired median
constexpr double kGoalTreeMb = 3.0;       // whole tree's peak over the bare window's
constexpr double kGoalSigninMb = 1.0;     // UI peak with sign-in on over sign-in off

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
  double ui_mb = 0, tree_mb = 0;
};

struct Subject {
  const char* name;
  std::string program;
  std::vector<std::string> args;
  window_test::EnvChanges env;
  std::vector<Sample> samples;
};

std::optional<Sample> run_once(const Subject& subject) {
  {
    std::lock_guard lock(paint_mutex);
    painted_at.reset();
  }
  window_test::EnvChanges env = {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}};
  for (const auto& [name, value] : subject.env) env[name] = value;
  auto start = Clock::now();
  window_test::Child child(subject.program, subject.args, window_test::program_env(env));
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
  long ui = vm_hwm_kib(child.pid()), tree = ui;
  for (pid_t p : test_support::descendant_processes(child.pid())) tree += vm_hwm_kib(p);
  s.ui_mb = ui / 1024.0;
  s.tree_mb = tree / 1024.0;
  return s;
}

// The median over rounds of a figure that pairs two subjects of the same round.
double paired(const Subject& a, const Subject& b, const std::function<double(const Sample&, const Sample&)>& f) {
  std::vector<double> v;
  for (std::size_t i = 0; i < a.samples.size() && i < b.samples.size(); ++i) v.push_back(f(a.samples[i], b.samples[i]));
  return bench::median(v);
}

std::optional<std::string> find_chromium() {
  for (const char* path : {"/usr/bin/chromium", "/usr/lib/chromium/chromium"}) {
    if (::access(path, X_OK) == 0) return std::string(path);
  }
  return std::nullopt;
}

// Chromium reads trust from its own NSS store, not the system bundle: the sandbox's CA
// goes in there once.
bool trust_sandbox_ca_for_chromium() {
  const char* ca = std::getenv("KESTA_TEST_CA");
  const char* home = std::getenv("HOME");
  if (!ca || !home) return false;
  std::string db = std::string(home) + "/.pki/nssdb";
  std::filesystem::create_directories(db);
  std::string init = "certutil -d sql:" + db + " -N --empty-password >/dev/null 2>&1";
  std::string add = "certutil -d sql:" + db + " -A -t C,, -n sandbox-ca -i '" + ca + "' >/dev/null 2>&1";
  (void)std::system(init.c_str());
  return std::system(add.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(21, std::atoi(argv[1])) : 21;

  // The stand-in panel page, as the stand-in origin holds it, with the paint reporter.
  const std::string page = test_support::stand_in_panel_page_with(kPaintReporter);
  if (page.empty()) {
    std::fprintf(stderr, "startup_bench: no stand-in panel page\n");
    return 1;
  }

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

  // The program opens the panel address with no argument, as a user starts it.
  std::vector<Subject> subjects = {
      {"kesta-vantrel", kProgram, {}, {}, {}},
      {"sign-in off", kProgram, {}, {{"KESTA_SHARED_SIGNIN", "0"}}, {}},
      {"bare webview", kMinimal, {kPanelUrl}, {}, {}},
  };
  if (auto chromium = find_chromium()) {
    if (trust_sandbox_ca_for_chromium()) {
      std::string profile = std::filesystem::temp_directory_path() / "startup-bench-chromium";
      subjects.push_back({"chromium app",
                          *chromium,
                          {"--no-sandbox", "--no-first-run", "--no-default-browser-check", "--password-store=basic",
                           "--user-data-dir=" + profile, std::string("--app=") + kPanelUrl},
                          {},
                          {}});
    } else {
      std::fprintf(stderr, "startup_bench: chromium found, but certutil could not add the sandbox CA; no column\n");
    }
  }

  // One warm-up each (disk cache, fonts, a browser profile), then rounds that take turns
  // at going first.
  for (auto& s : subjects) (void)run_once(s);
  for (int i = 0; i < rounds; ++i) {
    for (std::size_t k = 0; k < subjects.size(); ++k) {
      auto& s = subjects[(k + i) % subjects.size()];
      auto sample = run_once(s);
      if (!sample) {
        std::fprintf(stderr, "startup_bench: %s did not paint within 30 s\n", s.name);
        return 1;
      }
      s.samples.push_back(*sample);
    }
  }

  std::printf("start-up to first paint and peak memory, %d rounds (medians)\n", rounds);
  std::printf("  %-16s %10s %10s %12s %14s\n", "", "paint ms", "min ms", "UI peak MB", "tree peak MB");
  for (auto& s : subjects) {
    std::vector<double> paint, ui, tree;
    for (auto& x : s.samples) {
      paint.push_back(x.paint_ms);
      ui.push_back(x.ui_mb);
      tree.push_back(x.tree_mb);
    }
    std::printf("  %-16s %10.1f %10.1f %12.1f %14.1f\n", s.name, bench::median(paint),
                *std::min_element(paint.begin(), paint.end()), bench::median(ui), bench::median(tree));
  }
  const Subject &shell = subjects[0], &off = subjects[1], &bare = subjects[2];
  auto ratio = [](const Sample& a, const Sample& b) { return a.paint_ms / b.paint_ms; };
  const double paint_ratio = paired(shell, bare, ratio);
  const double tree_extra = paired(shell, bare, [](const Sample& a, const Sample& b) { return a.tree_mb - b.tree_mb; });
  const double ui_extra = paired(shell, bare, [](const Sample& a, const Sample& b) { return a.ui_mb - b.ui_mb; });
  const double signin_cost = paired(shell, off, [](const Sample& a, const Sample& b) { return a.ui_mb - b.ui_mb; });
  std::printf(
      "paired medians: paint %.3f x bare; UI peak %+.1f MB, tree peak %+.1f MB over bare; "
      "sign-in on %+.1f MB UI peak over off\n",
      paint_ratio, ui_extra, tree_extra, signin_cost);
  if (subjects.size() > 3) {
    const Subject& chromium = subjects[3];
    std::printf("paired medians: the shell's paint %.3f x chromium's app mode; tree peak %+.1f MB over it\n",
                paired(shell, chromium, ratio),
                paired(shell, chromium, [](const Sample& a, const Sample& b) { return a.tree_mb - b.tree_mb; }));
  }
  bench::print_target("startup-paint", bench::figure("%.3f x", paint_ratio), "<= 1.02 x the bare window",
                      paint_ratio <= kGoalPaintRatio);
  bench::print_target("startup-tree-peak", bench::figure("%+.1f MB", tree_extra), "<= +3 MB over the bare window",
                      tree_extra <= kGoalTreeMb);
  bench::print_target("signin-peak-cost", bench::figure("%+.1f MB", signin_cost), "<= +1 MB UI peak over sign-in off",
                      signin_cost <= kGoalSigninMb);
  return 0;
}
