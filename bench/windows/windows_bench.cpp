// Memory of further windows: the shell opens N further windows of the stand-in panel page
// (each through the page command, from its main window's page, one after another), and a
// bare GTK + WebKitGTK program opens the same number of windows of the same page. After
// each window has painted and settled, the benchmark sums the dirty PSS (Pss_Dirty of
// smaps_rollup) of the whole process tree: the UI process and every process under it (the
// web processes and the network process). Dirty pages are what the tree itself allocated:
// heap, engine memory, the shared memory between its processes (split among them) and the
// private copies of library data. Clean file pages, the engine libraries' code, are left
// out: RSS counts them again in every web process, and PSS and private memory split or
// keep them depending on whether other programs on the machine map the same libraries (on
// a shared machine a web process's private memory jumped between 27 and 63 MB with that).
// PSS and RSS are printed beside it. Rows also split the growth into the UI, network and
// web processes.
//
// Rounds take turns at which program goes first; the verdict is the median over rounds of
// the per-round paired figure (shell's growth - bare growth) from the first further window
// to the N-th, / (N - 1), in MB per window: what each window adds. Both of these points
// are read once the windows that others cover have dropped their drawn pixels, so that the
// figure does not hang on how fast the windows came. The first further window's own
// figure, which also holds what is set up once, is printed apart.
// Run inside the test sandbox:
//   tests/sandbox/sandbox.sh --display --keyring -- build/bench/windows/windows_bench [rounds] [windows]
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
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

constexpr const char* kProgram = WINDOWS_PROGRAM;
constexpr const char* kBare = WINDOWS_BARE;
constexpr const char* kOrigin = "https://app.kesta.example";
constexpr const char* kPanelPath = "/app/vantrel";
constexpr const char* kPanelQuery = "?standalone=1&sv=1.0.0.13";
constexpr double kGoalMbPerWindow = 0.5;
// After a window has painted, before its memory is read: its page's own start-up work
// (the scripts' first calls, layout reports) has run by then.
constexpr auto kSettle = 1500ms;
// A window that a later one covers keeps its drawn pixels in the UI process (4 MB at
// 1280 x 800) until the engine drops them, 10 s after it was covered. Read right after
// the windows come, the tree holds as many of them as windows came in the last 10 s, one
// more or less with the programs' pace: the points the verdict uses wait until they are
// gone, so that only the front window holds its pixels.
constexpr auto kCoveredSettle = 12s;

// Appended to the panel page. Every window reports once it has painted (two animation
// frames after the first one was scheduled). The main window (no "w" in its address) asks
// the benchmark every 100 ms whether to open a further window; in the shell it opens it
// through the page object, as the panel does. The bare program has no page object and is
// told by a signal instead, but its main page polls all the same, so both main windows do
// the same work.
constexpr const char* kDriver = R"(<script>
(function () {
  var w = new URLSearchParams(location.search).get("w") || "0";
  requestAnimationFrame(function () { requestAnimationFrame(function () {
    fetch("/bench/loaded?w=" + w, {method: "POST"});
  }); });
  if (w !== "0") return;
  var api = window.__KESTA_SHELL__;
  function poll() {
    fetch("/bench/next", {cache: "no-store"}).then(function (r) { return r.status === 200 ? r.json() : null; })
      .then(function (order) {
        if (order && api) {
          api.invoke("kesta_open_window", {url: location.origin + "/app/vantrel?standalone=1&further=1&w=" + order.open,
                                           label: "kesta-battle-" + order.open})
            .then(null, function (e) { fetch("/bench/failed?" + new URLSearchParams({error: String(e)})); });
        }
        setTimeout(poll, 100);
      }, function () { setTimeout(poll, 100); });
  }
  poll();
})();
</script>)";

struct Memory {
  double dirty_kib = 0, pss_kib = 0, rss_kib = 0;
};

// From /proc/PID/smaps_rollup; zero when the process is gone.
Memory memory_of(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  Memory m;
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("Pss_Dirty:", 0) == 0) m.dirty_kib = std::atof(line.c_str() + 10);
    else if (line.rfind("Pss:", 0) == 0) m.pss_kib = std::atof(line.c_str() + 4);
    else if (line.rfind("Rss:", 0) == 0) m.rss_kib = std::atof(line.c_str() + 4);
  }
  return m;
}

std::string comm_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

// The tree's memory, in MB: dirty PSS, then PSS and RSS for comparison, and the dirty PSS
// split by kind of process.
struct Tree {
  double dirty = 0, pss = 0, rss = 0;
  double ui = 0, network = 0, web = 0, other = 0;  // dirty PSS
  int web_processes = 0;
};

Tree measure(pid_t root) {
  Tree t;
  auto add = [&](pid_t pid, bool is_root) {
    Memory m = memory_of(pid);
    const double dirty = m.dirty_kib / 1024;
    t.dirty += dirty;
    t.pss += m.pss_kib / 1024;
    t.rss += m.rss_kib / 1024;
    const std::string name = comm_of(pid);
    if (is_root) t.ui += dirty;
    else if (name.rfind("WebKitWebProces", 0) == 0) {
      t.web += dirty;
      ++t.web_processes;
    } else if (name.rfind("WebKitNetworkPr", 0) == 0) t.network += dirty;
    else t.other += dirty;
  };
  add(root, true);
  for (pid_t p : test_support::descendant_processes(root, false)) add(p, false);
  return t;
}

Tree operator-(const Tree& a, const Tree& b) {
  return {a.dirty - b.dirty,     a.pss - b.pss, a.rss - b.rss,     a.ui - b.ui,
          a.network - b.network, a.web - b.web, a.other - b.other, a.web_processes - b.web_processes};
}

void trace(const char* name, int n, const Tree& t, const char* when = "") {
  if (!std::getenv("WINDOWS_BENCH_TRACE")) return;
  std::fprintf(stderr, "trace %s n=%d%s%s dirty %.1f (UI %.1f, network %.1f, web %.1f) pss %.1f, %d web processes\n",
               name, n, *when ? " " : "", when, t.dirty, t.ui, t.network, t.web, t.pss, t.web_processes);
}

// What the pages report, guarded by one mutex.
struct Reports {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<int> loaded;     // window numbers that painted (0: the main window)
  std::optional<int> open;  // the next further window the shell's main page should open
  std::string failure;
};
Reports reports;

bool wait_loaded(int window, std::chrono::milliseconds timeout) {
  std::unique_lock lock(reports.mutex);
  return reports.changed.wait_for(lock, timeout, [&] {
    return reports.loaded.contains(window) || !reports.failure.empty();
  }) && reports.failure.empty();
}

struct Round {
  // The tree after the main window alone, then after each further window as it came.
  std::vector<Tree> after;
  // After the first further window and after the last, once covered windows dropped
  // their pixels.
  Tree first, last;
};

struct Subject {
  const char* name;
  bool shell;
  std::vector<Round> rounds;
};

std::optional<Round> run_once(Subject& subject, int windows) {
  {
    std::lock_guard lock(reports.mutex);
    reports.loaded.clear();
    reports.open.reset();
    reports.failure.clear();
  }
  const std::string panel = std::string(kOrigin) + kPanelPath + kPanelQuery;
  window_test::EnvChanges env = {{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}, {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}};
  std::vector<std::string> args;
  std::string program = kProgram;
  if (!subject.shell) {
    program = kBare;
    args = {panel, std::string(kOrigin) + kPanelPath + "?standalone=1&further=1&w="};
  }
  // The shell opens the panel address with no argument, as a user starts it.
  window_test::Child child(program, args, window_test::program_env(env));
  if (!wait_loaded(0, 30s)) {
    std::fprintf(stderr, "windows_bench: %s: the main window did not paint\n", subject.name);
    return std::nullopt;
  }
  std::this_thread::sleep_for(kSettle * 2);
  Round round;
  round.after.push_back(measure(child.pid()));
  trace(subject.name, 0, round.after.back());
  for (int n = 1; n <= windows; ++n) {
    if (subject.shell) {
      std::lock_guard lock(reports.mutex);
      reports.open = n;
    } else {
      ::kill(child.pid(), SIGUSR2);
    }
    if (!wait_loaded(n, 30s)) {
      std::lock_guard lock(reports.mutex);
      std::fprintf(stderr, "windows_bench: %s: further window %d did not paint%s%s\n", subject.name, n,
                   reports.failure.empty() ? "" : ": ", reports.failure.c_str());
      return std::nullopt;
    }
    std::this_thread::sleep_for(kSettle);
    round.after.push_back(measure(child.pid()));
    trace(subject.name, n, round.after.back());
    if (n == 1 || n == windows) {
      std::this_thread::sleep_for(kCoveredSettle);
      (n == 1 ? round.first : round.last) = measure(child.pid());
      trace(subject.name, n, n == 1 ? round.first : round.last, "settled");
    }
  }
  return round;
}

test_origin::Response no_content() {
  test_origin::Response r;
  r.status = 204;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int windows = argc > 2 ? std::max(2, std::atoi(argv[2])) : 16;

  const std::string page = test_support::stand_in_panel_page_with(kDriver);
  if (page.empty()) {
    std::fprintf(stderr, "windows_bench: no stand-in panel page\n");
    return 1;
  }

  test_origin::Origin origin;
  origin.route(kPanelPath, [page](const test_origin::Request&) {
    test_origin::Response r;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    r.body = page;
    return r;
  });
  origin.route("/bench/loaded", [](const test_origin::Request& request) {
    auto query = window_test::query_params(request.query);
    std::lock_guard lock(reports.mutex);
    reports.loaded.insert(std::atoi(query["w"].c_str()));
    reports.changed.notify_all();
    return no_content();
  });
  origin.route("/bench/next", [](const test_origin::Request&) {
    std::lock_guard lock(reports.mutex);
    if (!reports.open) return no_content();
    test_origin::Response r;
    r.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
    r.body = "{\"open\":" + std::to_string(*reports.open) + "}";
    reports.open.reset();
    return r;
  });
  origin.route("/bench/failed", [](const test_origin::Request& request) {
    auto query = window_test::query_params(request.query);
    std::lock_guard lock(reports.mutex);
    reports.failure = "kesta_open_window answered " + query["error"];
    reports.changed.notify_all();
    return no_content();
  });
  if (auto started = origin.start(443); !started) {
    std::fprintf(stderr, "windows_bench: origin: %s\n", started.error().c_str());
    return 1;
  }

  std::vector<Subject> subjects = {{"kesta-vantrel", true, {}}, {"bare webview", false, {}}};
  // Two warm-ups each (disk cache, fonts), then rounds that take turns at going first.
  for (int i = 0; i < 2; ++i) {
    for (auto& s : subjects) {
      if (!run_once(s, 1)) return 1;
    }
  }
  for (int i = 0; i < rounds; ++i) {
    for (std::size_t k = 0; k < subjects.size(); ++k) {
      auto& s = subjects[(k + i) % subjects.size()];
      auto round = run_once(s, windows);
      if (!round) return 1;
      s.rounds.push_back(std::move(*round));
    }
  }

  Subject &shell = subjects[0], &bare = subjects[1];
  using Figure = std::function<double(const Round&)>;
  auto median_of = [](const Subject& s, const Figure& f) {
    std::vector<double> v;
    for (const auto& r : s.rounds) v.push_back(f(r));
    return bench::median(v);
  };
  // Per round, the shell's figure minus the bare program's of the same round.
  auto paired = [&](const Figure& f) {
    std::vector<double> v;
    for (std::size_t r = 0; r < shell.rounds.size() && r < bare.rounds.size(); ++r)
      v.push_back(f(shell.rounds[r]) - f(bare.rounds[r]));
    return bench::median(v);
  };

  std::printf("further windows of the stand-in panel page, %d rounds of %d windows (medians)\n", rounds, windows);
  auto alone = [&](const Subject& s, double Tree::*field) {
    return median_of(s, [&](const Round& r) { return r.after[0].*field; });
  };
  std::printf(
      "tree with the main window alone, MB dirty PSS / PSS / RSS: shell %.1f / %.1f / %.1f, bare %.1f / %.1f / %.1f\n",
      alone(shell, &Tree::dirty), alone(shell, &Tree::pss), alone(shell, &Tree::rss), alone(bare, &Tree::dirty),
      alone(bare, &Tree::pss), alone(bare, &Tree::rss));
  std::printf(
      "growth of the tree's dirty PSS in MB after n further windows as they come (windows covered in the last 10 s "
      "still hold their pixels), over the main window alone\n");
  std::printf("  %3s %10s %10s %12s %16s\n", "n", "shell", "bare", "over bare", "over bare / n");
  for (int n = 1; n <= windows; ++n) {
    const Figure grown = [n](const Round& r) { return (r.after[n] - r.after[0]).dirty; };
    const double over = paired(grown);
    std::printf("  %3d %10.1f %10.1f %12.1f %16.2f\n", n, median_of(shell, grown), median_of(bare, grown), over,
                over / n);
  }

  // From here on the settled points. The first further window also pays what the
  // program sets up once for any further window (and the engine for a second window);
  // every later window costs only itself.
  const double first_over = paired([](const Round& r) { return (r.first - r.after[0]).dirty; });
  std::printf("the first further window: %+.2f MB dirty PSS over the bare program's first\n", first_over);
  const double all_over = paired([](const Round& r) { return (r.last - r.after[0]).dirty; });
  std::printf("all %d further windows: %+.2f MB over bare, %+.2f MB per window with the first one's set-up\n", windows,
              all_over, all_over / windows);
  const int later = windows - 1;
  std::printf(
      "each further window after the first, MB (growth from window 1 to %d / %d, settled; UI, network, web: dirty "
      "PSS):\n",
      windows, later);
  std::printf("  %-14s %8s %8s %8s %8s %8s %8s %8s %14s\n", "", "dirty", "UI", "network", "web", "other", "PSS", "RSS",
              "web processes");
  for (const Subject* s : {&shell, &bare}) {
    auto per = [&](double Tree::*field) {
      return median_of(*s, [&](const Round& r) { return (r.last - r.first).*field; }) / later;
    };
    const double procs = median_of(
        *s, [&](const Round& r) { return static_cast<double>(r.last.web_processes - r.first.web_processes); });
    std::printf("  %-14s %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %8.2f %14.2f\n", s->name, per(&Tree::dirty),
                per(&Tree::ui), per(&Tree::network), per(&Tree::web), per(&Tree::other), per(&Tree::pss),
                per(&Tree::rss), procs / later);
  }
  auto each_over = [&](double Tree::*field) {
    return paired([&](const Round& r) { return (r.last - r.first).*field; }) / later;
  };
  const double each = each_over(&Tree::dirty);
  std::printf(
      "paired median: each further window %+.2f MB dirty PSS over a bare window (UI %+.2f, network %+.2f, web "
      "%+.2f)\n",
      each, each_over(&Tree::ui), each_over(&Tree::network), each_over(&Tree::web));
  bench::print_target("further-windows", bench::figure("%.2f MB", each), "<= 0.5 MB", each <= kGoalMbPerWindow);
  return 0;
}
