#include "tests/pagecalls/harness.h"

#include <cstdlib>
#include <mutex>
#include <thread>

namespace pagecalls_test {
namespace {

std::mutex report_mutex;
std::vector<nlohmann::json> received;

test_origin::Response take_report(const test_origin::Request& request) {
  // With exceptions off, a body that is not JSON parses to a discarded value; it is dropped, and
  // the sender still gets the 200 answer.
  auto value = nlohmann::json::parse(request.body, nullptr, false);
  if (!value.is_discarded()) {
    value["_host"] = request.host;
    std::lock_guard lock(report_mutex);
    received.push_back(std::move(value));
  }
  return test_origin::Response{200, {{"Access-Control-Allow-Origin", "*"}, {"Content-Type", "text/plain"}}, "ok"};
}

}  // namespace

void ensure_resolvable() {
  // Inside the sandbox's own network namespace only; harmless when already there.
  [[maybe_unused]] int rc = std::system("ip addr add 10.254.0.1/32 dev lo 2>/dev/null");
}

Origins& origins() {
  // Built on the first call and not deleted, so the servers last until the process ends; a failed
  // start aborts the whole test program.
  static Origins* all = [] {
    ensure_resolvable();
    auto* o = new Origins;
    test_origin::Options web;
    web.https_port = 443;
    web.http_port = 80;
    if (auto started = o->web.start(web); !started) std::abort();
    test_origin::Options second;
    second.https_port = kSecondPort;
    if (auto started = o->second.start(second); !started) std::abort();
    o->web.route("/pagecalls/report", take_report);
    o->second.route("/pagecalls/report", take_report);
    return o;
  }();
  return *all;
}

std::vector<nlohmann::json> reports() {
  std::lock_guard lock(report_mutex);
  return received;
}

void clear_reports() {
  std::lock_guard lock(report_mutex);
  received.clear();
}

std::optional<nlohmann::json> wait_report(const std::function<bool(const nlohmann::json&)>& match,
                                          std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    for (const auto& r : reports()) {
      // The predicate runs on a copy with the lock released.
      if (match(r)) return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

std::optional<nlohmann::json> wait_tag(std::string_view tag, std::chrono::milliseconds timeout) {
  return wait_report([&](const nlohmann::json& r) { return r.value("tag", "") == tag; }, timeout);
}

std::string run_url(std::string_view base, std::string_view tag, const nlohmann::json& calls) {
  // The calls travel in the fragment, which a browser does not send to the server.
  return std::string(base) + "/pagecalls/run.html?tag=" + percent_encode(tag) + "#" + percent_encode(calls.dump());
}

std::unique_ptr<Child> start_program(const std::string& url) {
  return std::make_unique<Child>(std::vector<std::string>{KESTA_PROGRAM, url});
}

}  // namespace pagecalls_test
