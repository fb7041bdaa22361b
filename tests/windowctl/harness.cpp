#include "tests/windowctl/harness.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace windowctl_test {
namespace {

using nlohmann::json;

std::mutex mutex;
std::vector<json> received;
std::map<std::string, std::vector<json>> queued;  // by tag
int next_step = 1;
test_origin::Origin web;

std::string query_value(std::string_view query, std::string_view key) {
  std::string wanted = std::string(key) + "=";
  std::size_t at = 0;
  while (at <= query.size()) {
    std::size_t end = query.find('&', at);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(at, end - at);
    if (pair.starts_with(wanted)) return std::string(pair.substr(wanted.size()));
    at = end + 1;
  }
  return {};
}

test_origin::Response take_report(const test_origin::Request& request) {
  auto value = json::parse(request.body, nullptr, false);
  if (!value.is_discarded()) {
    std::lock_guard lock(mutex);
    received.push_back(std::move(value));
  }
  return test_origin::Response{200, {{"Content-Type", "text/plain"}}, "ok"};
}

test_origin::Response give_next(const test_origin::Request& request) {
  const std::string tag = query_value(request.query, "tag");
  json batch = json::object();
  {
    std::lock_guard lock(mutex);
    auto& waiting = queued[tag];
    if (!waiting.empty()) {
      batch = waiting.front();
      waiting.erase(waiting.begin());
    }
  }
  return test_origin::Response{200, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}},
                               batch.dump()};
}

std::optional<json> find_step(std::string_view tag, std::string_view step) {
  std::lock_guard lock(mutex);
  for (const auto& r : received) {
    if (r.value("tag", "") == tag && r.value("step", "") == step) return r;
  }
  return std::nullopt;
}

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
    if (!web.start(options)) std::abort();
    test_origin::Options other;
    other.https_port = kSecondPort;
    if (!second.start(other)) std::abort();
    for (auto* origin : {&web, &second}) {
      origin->route("/windowctl/report", take_report);
      origin->route("/windowctl/next", give_next);
    }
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

std::optional<json> wait_step(std::string_view tag, std::string_view step, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (auto found = find_step(tag, step)) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return find_step(tag, step);
}

bool has_step(std::string_view tag, std::string_view step) { return find_step(tag, step).has_value(); }

std::optional<json> run_calls(std::string_view tag, const json& calls, std::chrono::milliseconds timeout,
                              bool together) {
  std::string step;
  {
    std::lock_guard lock(mutex);
    step = "s" + std::to_string(next_step++);
    queued[std::string(tag)].push_back(json{{"step", step}, {"calls", calls}, {"together", together}});
  }
  auto report = wait_step(tag, step, timeout);
  if (!report) return std::nullopt;
  return (*report)["results"];
}

json call(std::string_view tag, std::string_view command, const json& args) {
  json one{{"cmd", command}};
  if (!args.is_null()) one["args"] = args;
  auto results = run_calls(tag, json::array({one}));
  if (!results || results->size() != 1) return json{{"ok", false}, {"error", "no report from the page"}};
  return (*results)[0];
}

std::string program_path() { return KESTA_PROGRAM; }

Program::Program(const std::string& url, const std::string& program_file) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("LANGUAGE=") || entry.starts_with("LC_ALL=") || entry.starts_with("LC_MESSAGES=") ||
        entry.starts_with("LANG=") || entry.starts_with("KESTA_SHARED_SIGNIN=")) {
      continue;
    }
    env.emplace_back(entry);
  }
  env.emplace_back("LANG=C.UTF-8");
  env.emplace_back("KESTA_SHARED_SIGNIN=0");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = program_file;
  std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
  if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
}

Program::~Program() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGTERM);
  if (wait_exit(std::chrono::seconds(2))) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool Program::running() const { return pid_ > 0 && !reaped_ && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

bool Program::wait_exit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return false;
  if (reaped_) return true;
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return reaped_ = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z') children.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return children;
}

std::vector<std::string> command_line(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> argv;
  std::string item;
  while (std::getline(file, item, '\0')) argv.push_back(item);
  return argv;
}

std::string executable_of(pid_t pid) {
  std::error_code error;
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return error ? std::string() : target.string();
}

}  // namespace windowctl_test
