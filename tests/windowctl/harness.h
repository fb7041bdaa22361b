// The stand-in origins for the window tests and the driver page: a page opened on
// "/windowctl/drive.html?tag=T" reports once it has loaded, then runs the page calls the
// test queues for T and reports each batch's answers together with what it sees of itself.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/origin/test_origin.h"
#include "tests/support/child_process.h"
#include "tests/support/processes.h"

namespace windowctl_test {

inline constexpr std::string_view kWeb = "https://app.kesta.example";
inline constexpr std::uint16_t kSecondPort = 8443;

// The web origin (https 443, http 80) and the panel host on kSecondPort, started once.
void start_origins();

// Whether the web origin has been asked for `path` (query included, as sent).
bool web_origin_requested(std::string_view path);

// The driver page's address on `base` for `tag`.
std::string drive_url(std::string_view tag, std::string_view base = kWeb);

// Waits for the report of `tag` and `step` ("loaded", or the step of a queued batch).
std::optional<nlohmann::json> wait_step(std::string_view tag, std::string_view step,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Whether such a report arrived (without waiting).
bool has_step(std::string_view tag, std::string_view step);

// Queues calls ([{"cmd", "args"}]) for the page of `tag` and returns its answers
// ([{"ok", "value" | "error"}]) once reported; none when the page never reported.
// With `together`, the page makes all calls at once instead of one after another.
std::optional<nlohmann::json> run_calls(std::string_view tag, const nlohmann::json& calls,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(30),
                                        bool together = false);
// One call; its answer.
nlohmann::json call(std::string_view tag, std::string_view command, const nlohmann::json& args = nullptr);

std::string program_path();

// The real program as a child, opening `url`, with a fixed locale and shared sign-in off;
// ended and reaped when the value goes.
class Program : public test_support::ChildProcess {
 public:
  explicit Program(const std::string& url, const std::string& program = program_path());
};

using test_support::command_line;
using test_support::executable_of;
// The running children of a process.
inline std::vector<pid_t> children_of(pid_t parent) { return test_support::child_processes(parent, false); }

}  // namespace windowctl_test
