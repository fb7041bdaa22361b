#include "tests/windowctl/harness.h"

#include <cstdlib>

#include "tests/support/driver.h"

namespace windowctl_test {
namespace {

test_origin::Origin web;
// The stand-in origin serves the driver from its own thread until the process ends (it is
// never stopped), so the driver is never destroyed either: a request that comes in while the
// process exits must not find it gone.
test_support::Driver& driver = *new test_support::Driver;

}  // namespace

void start_origins() {
  static bool started = [] {
    // Names under the test hosts resolve only when the namespace has an address that is
    // not loopback (the resolver's address-configuration rule).
    [[maybe_unused]] int rc = std::system("ip addr add 10.254.0.2/32 dev lo 2>/dev/null");
    static test_origin::Origin second;
    test_origin::Options options;
    options.https_port = 443;
    options.http_port = 80;
    driver.serve_on(web, "/windowctl");
    driver.serve_on(second, "/windowctl");
    if (!web.start(options)) std::abort();
    test_origin::Options other;
    other.https_port = kSecondPort;
    if (!second.start(other)) std::abort();
    return true;
  }();
  (void)started;
}

bool web_origin_requested(std::string_view path) {
  for (const auto& r : web.requests()) {
    if ((r.query.empty() ? r.path : r.path + "?" + r.query) == path) return true;
  }
  return false;
}

std::string drive_url(std::string_view tag, std::string_view base) {
  return std::string(base) + "/windowctl/drive.html?tag=" + std::string(tag);
}

std::optional<nlohmann::json> wait_step(std::string_view tag, std::string_view step,
                                        std::chrono::milliseconds timeout) {
  return driver.wait_step(tag, step, 1, timeout);
}

bool has_step(std::string_view tag, std::string_view step) { return driver.count_steps(tag, step) > 0; }

std::optional<nlohmann::json> run_calls(std::string_view tag, const nlohmann::json& calls,
                                        std::chrono::milliseconds timeout, bool together) {
  return driver.run(tag, {{"step", driver.fresh_step()}, {"calls", calls}, {"together", together}}, timeout);
}

nlohmann::json call(std::string_view tag, std::string_view command, const nlohmann::json& args) {
  nlohmann::json one{{"cmd", command}};
  if (!args.is_null()) one["args"] = args;
  auto results = run_calls(tag, nlohmann::json::array({one}));
  if (!results || results->size() != 1) return {{"ok", false}, {"error", "no report from the page"}};
  return (*results)[0];
}

std::string program_path() { return KESTA_PROGRAM; }

Program::Program(const std::string& url, const std::string& program)
    : ChildProcess({program, url}, {.env = test_support::environment_with({{"LANGUAGE", std::nullopt},
                                                                           {"LC_ALL", std::nullopt},
                                                                           {"LC_MESSAGES", std::nullopt},
                                                                           {"LANG", "C.UTF-8"},
                                                                           {"KESTA_SHARED_SIGNIN", "0"}})}) {}

}  // namespace windowctl_test
