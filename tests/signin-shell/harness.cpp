#include "tests/signin-shell/harness.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace signin_shell_test {
namespace {

std::mutex mutex;
std::map<std::string, std::deque<nlohmann::json>> batches;
std::vector<nlohmann::json> received;

const test_origin::Headers kJson = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};

std::string query_tag(const test_origin::Request& request) {
  const std::string key = "tag=";
  auto at = request.query.find(key);
  if (at == std::string::npos) return {};
  auto end = request.query.find('&', at);
  return request.query.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

test_origin::Response next_batch(const test_origin::Request& request) {
  std::lock_guard lock(mutex);
  auto& queued = batches[query_tag(request)];
  if (queued.empty()) return {200, kJson, "{}"};
  auto batch = std::move(queued.front());
  queued.pop_front();
  return {200, kJson, batch.dump()};
}

test_origin::Response take_report(const test_origin::Request& request) {
  auto value = nlohmann::json::parse(request.body, nullptr, false);
  if (!value.is_discarded()) {
    std::lock_guard lock(mutex);
    received.push_back(std::move(value));
  }
  return {200, kJson, "{}"};
}

std::string driver_page() {
  std::ifstream in(test_origin::default_pages_dir() / "default/signin/drive.html");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<nlohmann::json> steps(std::string_view tag, std::string_view step) {
  std::lock_guard lock(mutex);
  std::vector<nlohmann::json> found;
  for (const auto& r : received)
    if (r.value("tag", "") == tag && r.value("step", "") == step) found.push_back(r);
  return found;
}

}  // namespace

test_origin::Origin& web() {
  static test_origin::Origin* origin = [] {
    // Test host names resolve only with an address that is not loopback.
    [[maybe_unused]] int rc = std::system("ip addr add 10.254.0.1/32 dev lo 2>/dev/null");
    auto* o = new test_origin::Origin;
    o->route("/signin/next", next_batch);
    o->route("/signin/report", take_report);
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

void clear_driver() {
  std::lock_guard lock(mutex);
  batches.clear();
  received.clear();
}

std::optional<nlohmann::json> wait_step(std::string_view tag, std::string_view step, int nth,
                                        std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    auto found = steps(tag, step);
    if (static_cast<int>(found.size()) >= nth) return found[nth - 1];
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

int count_steps(std::string_view tag, std::string_view step) { return static_cast<int>(steps(tag, step).size()); }

void queue(std::string_view tag, std::string_view step, const nlohmann::json& calls, bool mark,
           std::string_view go) {
  std::lock_guard lock(mutex);
  batches[std::string(tag)].push_back({{"step", step}, {"calls", calls}, {"mark", mark}, {"go", go}});
}

std::optional<nlohmann::json> run_calls(std::string_view tag, std::string_view step, const nlohmann::json& calls,
                                        bool mark) {
  queue(tag, step, calls, mark);
  auto report = wait_step(tag, step);
  if (!report) return std::nullopt;
  return (*report)["results"];
}

Program::Program(const std::string& url, const test_support::EnvChanges& env) {
  char name[] = "/tmp/signin-shell-err-XXXXXX";
  int fd = ::mkstemp(name);
  if (fd >= 0) ::close(fd);
  err_file_ = name;
  child_ = std::make_unique<test_support::ChildProcess>(
      std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>>\"$2\"", KESTA_PROGRAM, url, err_file_},
      test_support::environment_with(env));
}

Program::~Program() {
  child_.reset();
  ::unlink(err_file_.c_str());
}

std::string Program::err() const {
  std::ifstream in(err_file_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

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
