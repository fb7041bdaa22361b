#include "tests/signin-shell/harness.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/driver.h"

namespace signin_shell_test {
namespace {

// The stand-in origin serves the driver from its own thread until the process ends (it is
// never stopped), so the driver is never destroyed either: a request that comes in while the
// process exits must not find it gone.
test_support::Driver& driver = *new test_support::Driver;

std::string driver_page() {
  std::ifstream in(test_origin::default_pages_dir() / "default/signin/drive.html");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

test_origin::Origin& web() {
  static test_origin::Origin* origin = [] {
    // Test host names resolve only with an address that is not loopback.
    [[maybe_unused]] int rc = std::system("ip addr add 10.254.0.1/32 dev lo 2>/dev/null");
    auto* o = new test_origin::Origin;
    driver.serve_on(*o, "/signin");
    const std::string page = driver_page();
    o->route(std::string(kPanelPath), [page](const test_origin::Request&) {
      return test_origin::Response{200, {{"Content-Type", "text/html"}}, page};
    });
    if (!o->start(443)) std::abort();
    return o;
  }();
  return *origin;
}

std::string drive_url(std::string_view tag, std::string_view base) {
  return std::string(base) + "/signin/drive.html?tag=" + std::string(tag);
}

void clear_driver() { driver.clear(); }

std::optional<nlohmann::json> wait_step(std::string_view tag, std::string_view step, int nth,
                                        std::chrono::milliseconds timeout) {
  return driver.wait_step(tag, step, nth, timeout);
}

int count_steps(std::string_view tag, std::string_view step) { return driver.count_steps(tag, step); }

void queue(std::string_view tag, std::string_view step, const nlohmann::json& calls, bool mark, std::string_view go) {
  driver.queue(tag, {{"step", step}, {"calls", calls}, {"mark", mark}, {"go", go}});
}

std::optional<nlohmann::json> run_calls(std::string_view tag, std::string_view step, const nlohmann::json& calls,
                                        bool mark) {
  return driver.run(tag, {{"step", step}, {"calls", calls}, {"mark", mark}, {"go", ""}});
}

Program::Program(const std::string& url, const test_support::EnvChanges& env)
    : ChildProcess({KESTA_PROGRAM, url}, {.env = test_support::environment_with(env), .capture = true}) {}

std::vector<std::string> Program::signin_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(err());
  const std::string prefix = "[kesta-signin] ";
  for (std::string line; std::getline(in, line);)
    // The start-up hand-off's own "start: " line is not these tests' business.
    if (line.starts_with(prefix) && !line.starts_with(prefix + "start: ")) lines.push_back(line.substr(prefix.size()));
  return lines;
}

int Program::count_line(std::string_view line) const {
  auto lines = signin_lines();
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

bool Program::wait_line(std::string_view line, int times, std::chrono::milliseconds timeout) const {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    if (count_line(line) >= times) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

}  // namespace signin_shell_test
