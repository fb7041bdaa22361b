// The sign-in shell tests' pieces: the stand-in web origin with the driver page and the
// sign-in endpoints, the real program with its standard error kept in a file, and the
// queue through which a test hands page calls to the driver page of a tag.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/origin/test_origin.h"
#include "tests/support/child_process.h"

namespace signin_shell_test {

inline constexpr std::string_view kWeb = "https://app.kesta.example";
inline constexpr std::string_view kOtherHost = "https://deep.sub.kesta.example";
inline constexpr std::string_view kPanelPath = "/app/vantrel";

// The web origin (https 443), started once. Its panel path serves the driver page, whose
// tag there is "panel".
test_origin::Origin& web();

// The driver page's address on `base` for `tag`.
std::string drive_url(std::string_view tag, std::string_view base = kWeb);

// Forgets every queued batch and received report.
void clear_driver();
// Waits for the report of `tag` and `step` ("loaded", or a queued batch's step); with
// `nth`, the nth such report (1 is the first).
std::optional<nlohmann::json> wait_step(std::string_view tag, std::string_view step, int nth = 1,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(30));
int count_steps(std::string_view tag, std::string_view step);
// Queues calls ([{"cmd", "args"}]) as one batch; `mark` leaves a cookie and a storage
// entry before the calls run; `go`, when not empty, is where the page then goes instead
// of running calls.
void queue(std::string_view tag, std::string_view step, const nlohmann::json& calls, bool mark = false,
           std::string_view go = {});
// Queues one batch and waits for its answers ([{"ok", "value" | "error"}]).
std::optional<nlohmann::json> run_calls(std::string_view tag, std::string_view step, const nlohmann::json& calls,
                                        bool mark = false);

// The real program opening `url`, with `env` changes; its standard error is kept in a file.
class Program : public test_support::ChildProcess {
 public:
  Program(const std::string& url, const test_support::EnvChanges& env);
  // The "[kesta-signin] " lines so far, without the prefix and without the start-up
  // hand-off's "start: " line.
  std::vector<std::string> signin_lines() const;
  // Waits until `line` has been logged `times` times.
  bool wait_line(std::string_view line, int times = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
  int count_line(std::string_view line) const;
};

}  // namespace signin_shell_test
