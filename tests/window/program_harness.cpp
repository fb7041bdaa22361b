/*
 * Starts programs under a controlled environment and gathers evidence of their behaviour from
 * outside: xprop output for windows, /proc for environments, and the origin's requests for pages.
 * The two ensure functions each start a daemon once per process, guarded by a function-local flag,
 * and poll for a sign that it is up. Window queries go through run_capture, which gives empty text
 * when the command cannot be started, so the polling loops simply try again. Page reports are
 * recognised by their path and by the decoded query from query_params.
 */
#include "tests/window/program_harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace window_test {

namespace {

std::vector<std::string> argument_vector(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& arguments, const EnvChanges& env)
    : ChildProcess(argument_vector(program, arguments),
                   {.env = test_support::environment_with(env), .grace = std::chrono::seconds(1)}) {}

EnvChanges program_env(EnvChanges env) {
  // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG when the language of messages is
  // chosen, so they are cleared and LANG alone decides.
  EnvChanges all{
      {"LANGUAGE", std::nullopt}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}, {"LANG", "C.UTF-8"}};
  // Assignment lets the caller win over a default: {"LANG", "fa_IR.UTF-8"} replaces C.UTF-8, and
  // std::nullopt takes LANG away as well.
  for (auto& [name, value] : env) all[name] = value;
  return all;
}

void ensure_window_manager() {
  static bool started = false;
  if (started) return;
  // Set before the start is attempted, so a start that failed is not repeated by later calls.
  started = true;
  // Left running: the sandbox ends it with everything else.
  if (!test_support::start_daemon({"openbox", "--sm-disable"})) return;
  // Up to 100 tries with 50 ms between them, about 5 seconds plus the time xprop takes. After the
  // last try the function returns all the same.
  for (int i = 0; i < 100; ++i) {
    if (run_capture("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void ensure_audio_source() {
  static bool started = false;
  if (started) return;
  started = true;
  // Left running, like the window manager. No configuration of the machine is read (-n):
  // only the socket in this sandbox's XDG_RUNTIME_DIR and a null source.
  if (!test_support::start_daemon({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=yes",
                                   "--log-target=stderr", "--log-level=error",
                                   "--load=module-native-protocol-unix auth-anonymous=1",
                                   "--load=module-null-source source_name=silence"})) {
    return;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime) return;
  std::filesystem::path socket = std::filesystem::path(runtime) / "pulse" / "native";
  for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string form_decode(std::string_view text) {
  std::string out;
  // A percent sign is decoded only with two hex digits behind it and is otherwise copied as it
  // stands: "%41+%4" becomes "A %4".
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> query_params(std::string_view query) {
  std::map<std::string, std::string> params;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    std::string name = form_decode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    // emplace keeps the first value of a repeated name: "a=1&a=2" gives a -> 1. The pair was split
    // before decoding, so an encoded & or = stays inside its name or value.
    params.emplace(std::move(name), std::move(value));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return params;
}

std::optional<test_origin::Request> wait_for_report(test_origin::Origin& origin, std::string_view from,
                                                    std::chrono::milliseconds timeout) {
  std::string wanted(from);
  return origin.wait_for_request(
      [&](const test_origin::Request& r) {
        if (r.path != "/window/report") return false;
        auto params = query_params(r.query);
        auto it = params.find("from");
        return it != params.end() && it->second == wanted;
      },
      timeout);
}

std::string run_capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::optional<unsigned long> find_client_window(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // "_NET_CLIENT_LIST(WINDOW): window id # 0x400003, 0x600003"
    std::string list = run_capture("xprop -root _NET_CLIENT_LIST 2>/dev/null");
    auto hash = list.find('#');
    if (hash != std::string::npos) {
      std::stringstream ids(list.substr(hash + 1));
      std::string id;
      while (std::getline(ids, id, ',')) {
        // Base 16 takes the leading space and the 0x prefix in its stride; text that is no number
        // gives 0 and is skipped.
        unsigned long xid = std::strtoul(id.c_str(), nullptr, 16);
        if (!xid) continue;
        std::string owner = run_capture("xprop -id " + std::to_string(xid) + " _NET_WM_PID 2>/dev/null");
        auto eq = owner.find('=');
        if (eq != std::string::npos && std::atoi(owner.c_str() + eq + 1) == pid) return xid;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

std::map<std::string, std::string> process_environment(pid_t pid) {
  std::map<std::string, std::string> vars;
  std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string entry;
  while (std::getline(file, entry, '\0')) {
    auto eq = entry.find('=');
    // Only the first = separates name from value, so "A=b=c" gives A -> "b=c".
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return vars;
}

}  // namespace window_test
