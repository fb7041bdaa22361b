// Shared pieces of the page-call tests: the stand-in origins (the web origin on 443 with
// plain HTTP on 80, and the panel host on a second port), the report route the test pages
// post to, and the real program as a child process.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/origin/test_origin.h"
#include "tests/support/child_process.h"
#include "tests/support/percent_encode.h"

namespace pagecalls_test {

inline constexpr std::uint16_t kSecondPort = 8443;

// Names under the test hosts resolve only when the namespace has an address that is not
// loopback (the resolver's address-configuration rule); gives loopback one more.
void ensure_resolvable();

// The origins of one test program, started once.
struct Origins {
  test_origin::Origin web;     // https 443 and http 80
  test_origin::Origin second;  // https kSecondPort
};
Origins& origins();

// Reports posted to "/pagecalls/report" on any host since the last clear, as JSON.
std::vector<nlohmann::json> reports();
void clear_reports();
// Waits for a report matching `match`.
std::optional<nlohmann::json> wait_report(const std::function<bool(const nlohmann::json&)>& match,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Waits for a report whose "tag" is `tag`.
std::optional<nlohmann::json> wait_tag(std::string_view tag,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The runner page's address: `base` + "/pagecalls/run.html?tag=<tag>#" + the calls.
std::string run_url(std::string_view base, std::string_view tag, const nlohmann::json& calls);
using test_support::percent_encode;

// A child process, ended (SIGTERM, then SIGKILL) and reaped when the value goes.
using Child = test_support::ChildProcess;

// The real program, opening `url` in its main window.
std::unique_ptr<Child> start_program(const std::string& url);

}  // namespace pagecalls_test
