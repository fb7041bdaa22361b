// The start-up hand-off when the store holds no record, as the set-up hook meets it:
// each round is a fresh process that starts as the program does (hand-off preparation,
// application context, display, web context) and times `startup_handoff` in the set-up
// hook, from its call to the address it answers. The store is the sandbox's real
// keyring, the sign-in directory the bench's own. Run inside the test sandbox:
//   tests/sandbox/sandbox.sh --display --keyring -- build/bench/handoff/handoff_bench [rounds]
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <expected>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/build_settings.h"
#include "platform/webview/application.h"
#include "signin/src/secret_entry.h"
#include "signin/src/signin_context.h"
#include "src/main/context_thread.h"
#include "src/signin/signin_settings.h"
#include "src/signin/startup_handoff.h"
#include "tests/support/bench_figures.h"

namespace {

constexpr double kGoalMs = 3.0;

// One start of the program up to its hand-off; prints the hand-off's milliseconds.
int once() {
  kesta::prepare_startup_handoff();
  auto context = kesta::build_on_large_stack([] { return kesta::build_app_context(); });
  auto hook = [](platform::webview::AppHandle&) -> std::expected<void, std::string> {
    auto start = std::chrono::steady_clock::now();
    std::string address = kesta::startup_handoff(kesta::build::kPanelAddress);
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (address != kesta::build::kPanelAddress) std::_Exit(1);
    std::printf("%.4f\n", std::chrono::duration<double, std::milli>(elapsed).count());
    std::fflush(stdout);
    std::_Exit(0);
  };
  auto app = platform::webview::Application::build(std::move(context), nullptr, hook);
  if (!app) return 1;
  return (*app)->run();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--once") return once();
  const int rounds = argc > 1 ? std::max(21, std::atoi(argv[1])) : 41;

  char pattern[] = "/tmp/handoff-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  ::setenv("KESTA_SIGNIN_DIR", (std::string(pattern) + "/signin").c_str(), 1);
  ::unsetenv("KESTA_SHARED_SIGNIN");
  if (auto gone = signin::delete_secret(signin::new_signin_context(kesta::build_signin_settings())); !gone) {
    std::fprintf(stderr, "handoff_bench: the store: %s\n", gone.error().c_str());
    return 1;
  }

  // The first round also starts whatever the bus activates on first use; it is not counted.
  const std::string command = "'/proc/" + std::to_string(::getpid()) + "/exe' --once 2>/dev/null";
  std::vector<double> ms;
  for (int i = 0; i <= rounds; ++i) {
    FILE* child = ::popen(command.c_str(), "r");
    double value = -1;
    if (child == nullptr || std::fscanf(child, "%lf", &value) != 1 || ::pclose(child) != 0 || value < 0) {
      std::fprintf(stderr, "handoff_bench: a round failed\n");
      return 1;
    }
    if (i > 0) ms.push_back(value);
  }
  const double m = bench::median(ms);
  std::printf("start-up hand-off without a record, fresh process each round (%d rounds)\n", rounds);
  std::printf("  median %.3f ms   min %.3f ms   max %.3f ms\n", m, *std::min_element(ms.begin(), ms.end()),
              *std::max_element(ms.begin(), ms.end()));
  bench::print_target("handoff-no-record", bench::figure("%.3f ms", m), bench::figure("< %.0f ms", kGoalMs),
                      m < kGoalMs);
  return 0;
}
