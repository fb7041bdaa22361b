// Running the real program as a child process and watching it from outside: its window
// through the X server, its pages through what they report to the stand-in origin.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/origin/test_origin.h"
#include "tests/support/child_process.h"
#include "tests/support/processes.h"

namespace window_test {

using test_support::EnvChanges;

// A child process with this process's environment changed by `env`, ended (SIGTERM, then
// SIGKILL after a second) and reaped when the value goes.
class Child : public test_support::ChildProcess {
 public:
  Child(const std::string& program, const std::vector<std::string>& arguments, const EnvChanges& env);
};

// The program under test, with a locale that picks the English title unless `env` says
// otherwise, and every other locale variable removed.
EnvChanges program_env(EnvChanges env = {});

// Starts a window manager on the display, once per process, so that maximizing means
// what it means on a desktop.
void ensure_window_manager();

// Starts a sound server with one silent capture source, once per process, so that a page
// asking for a microphone finds a device and the request reaches the program.
void ensure_audio_source();

// The decoded query of a request ("a=1&b=x%20y" -> {a: 1, b: "x y"}).
std::map<std::string, std::string> query_params(std::string_view query);

// Waits for a report "/window/report?from=<from>" from a page.
std::optional<test_origin::Request> wait_for_report(test_origin::Origin& origin, std::string_view from,
                                                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The top-level X window whose _NET_WM_PID is `pid` and that the window manager lists.
std::optional<unsigned long> find_client_window(pid_t pid,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Output of a command (standard output only).
std::string run_capture(const std::string& command);

// Children of a process (from /proc).
using test_support::child_processes;
// The environment a process was started with.
std::map<std::string, std::string> process_environment(pid_t pid);

}  // namespace window_test
