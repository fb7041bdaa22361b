// Runs on the machine itself and starts sandboxes as real child processes: what the
// sandbox promises from outside (exit status, nothing left running, nothing changed).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kSandbox = SANDBOX_SCRIPT;
const std::string kSecretsOwned =
    "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
    "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true'";

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

struct Child {
  pid_t pid = -1;
  int out = -1;
};

// sandbox.sh FLAGS -- sh -c SCRIPT, stdin on /dev/null as in CI, stdout captured.
Child spawn(const std::vector<std::string>& flags, const std::string& script,
            const std::vector<std::pair<std::string, std::string>>& env = {}) {
  std::vector<std::string> args{"bash", kSandbox};
  args.insert(args.end(), flags.begin(), flags.end());
  if (!script.empty()) args.insert(args.end(), {"--", "sh", "-c", script});
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(pipe_fds[1], 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp("bash", argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  return {pid, pipe_fds[0]};
}

struct Finished {
  int status = -1;  // exit code, or 128 + signal
  std::string out;
};

Finished finish(Child child) {
  Finished done;
  char buffer[4096];
  ssize_t n;
  while ((n = read(child.out, buffer, sizeof buffer)) > 0) done.out.append(buffer, static_cast<size_t>(n));
  close(child.out);
  int status = 0;
  waitpid(child.pid, &status, 0);
  done.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return done;
}

Finished run(const std::vector<std::string>& flags, const std::string& script,
             const std::vector<std::pair<std::string, std::string>>& env = {}) {
  return finish(spawn(flags, script, env));
}

// Processes still in a PID namespace, named as readlink /proc/PID/ns/pid names it.
std::vector<std::string> processes_in(const std::string& pid_namespace) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto target = fs::read_symlink(entry.path() / "ns/pid", ec);
    if (!ec && target == pid_namespace) found.push_back(name + " " + read_all(entry.path() / "comm"));
  }
  return found;
}

class SandboxOutside : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(SANDBOX_SCRATCH_DIR);
    std::string pattern = std::string(SANDBOX_SCRATCH_DIR) + "/run.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
  }
  void TearDown() override { fs::remove_all(scratch_); }
  fs::path scratch_;  // outside the sandbox's private /tmp, so both sides see it
};

TEST_F(SandboxOutside, ExitsWithTheCommandsStatus) {
  struct Case {
    std::vector<std::string> flags;
    std::string script;
    int status;
  } cases[] = {
      {{}, "exit 0", 0},
      {{}, "exit 7", 7},
      {{"--display"}, "exit 3", 3},
      {{"--keyring"}, "exit 4", 4},
      {{"--display", "--keyring"}, "exit 0", 0},
      {{"--display", "--keyring"}, "kill -KILL $$", 128 + SIGKILL},
      {{}, "kill -TERM $$", 128 + SIGTERM},
      {{}, "", 125},                   // no command
      {{"--bogus"}, "exit 0", 125},    // unknown option
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.flags, c.script).status, c.status) << c.script;
}

TEST_F(SandboxOutside, DisplayAndBusOnlyWhenAsked) {
  // The caller's own display and bus never leak in.
  const std::vector<std::pair<std::string, std::string>> caller = {
      {"DISPLAY", ":99"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}, {"HOME", "/root"}};
  const std::string no_display = "test -z \"${DISPLAY:-}\"";
  const std::string no_bus = "test -z \"${DBUS_SESSION_BUS_ADDRESS:-}\"";
  const std::string display = "xdpyinfo | grep -q 'dimensions: *1280x800 pixels'";
  const std::string private_home = "case $HOME in /tmp/*) true ;; *) false ;; esac";
  struct Case {
    std::vector<std::string> flags;
    std::string script;
  } cases[] = {
      {{}, no_display + " && " + no_bus + " && " + private_home},
      {{"--display"}, display + " && ! " + no_bus + " && " + private_home},
      {{"--keyring"}, no_display + " && " + kSecretsOwned + " && " + private_home},
      {{"--display", "--keyring"}, display + " && " + kSecretsOwned},
  };
  for (const auto& c : cases) {
    std::string flags;
    for (const auto& f : c.flags) flags += f + " ";
    EXPECT_EQ(run(c.flags, c.script, caller).status, 0) << flags << c.script;
  }
}

TEST_F(SandboxOutside, NothingOutlivesTheSandbox) {
  // A command that leaves a detached process behind, beside Xvfb, the bus and the keyring.
  const std::string ns_file = (scratch_ / "ns").string();
  const std::string leave_behind =
      "readlink /proc/self/ns/pid > '" + ns_file + "'; setsid sh -c 'sleep 1000' </dev/null >/dev/null 2>&1 & ";
  ASSERT_EQ(run({"--display", "--keyring"}, leave_behind + "exit 0").status, 0);
  std::string pid_namespace = read_all(ns_file);
  while (!pid_namespace.empty() && pid_namespace.back() == '\n') pid_namespace.pop_back();
  ASSERT_TRUE(pid_namespace.starts_with("pid:[")) << pid_namespace;
  EXPECT_EQ(processes_in(pid_namespace), std::vector<std::string>{});

  // The same when the sandbox is stopped from outside while its command still runs.
  fs::remove(ns_file);
  Child child = spawn({"--display", "--keyring"}, leave_behind + "sleep 1000");
  for (int i = 0; i < 300 && !fs::exists(ns_file); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(fs::exists(ns_file));
  std::this_thread::sleep_for(200ms);
  pid_namespace = read_all(ns_file);
  while (!pid_namespace.empty() && pid_namespace.back() == '\n') pid_namespace.pop_back();
  EXPECT_FALSE(processes_in(pid_namespace).empty());
  kill(child.pid, SIGTERM);
  EXPECT_EQ(finish(child).status, 128 + SIGTERM);
  EXPECT_EQ(processes_in(pid_namespace), std::vector<std::string>{});
}

TEST_F(SandboxOutside, TheMachineIsNotChanged) {
  const std::string hosts = read_all("/etc/hosts");
  const std::string bundle = read_all("/etc/ssl/certs/ca-certificates.crt");
  const std::string marker = "/tmp/sandbox-selftest-" + std::to_string(getpid());
  auto inside = run({"--display", "--keyring"}, "touch " + marker + " && cat /etc/hosts");
  ASSERT_EQ(inside.status, 0);
  EXPECT_NE(inside.out, hosts);
  EXPECT_NE(inside.out.find("127.0.0.1 app.kesta.example\n"), std::string::npos) << inside.out;
  EXPECT_EQ(read_all("/etc/hosts"), hosts);
  EXPECT_EQ(read_all("/etc/ssl/certs/ca-certificates.crt"), bundle);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(SandboxOutside, ManyAtOnceEachWithItsOwnCa) {
  // Each gets its own display, bus, keyring, port 443 and CA: its own origin on 443 verifies
  // against its own bundle under the panel's name.
  const std::string script =
      "xdpyinfo >/dev/null && " + kSecretsOwned + " && { '" + std::string(SANDBOX_ORIGIN) +
      "' --port 443 2>/dev/null & } && for i in $(seq 100); do "
      "openssl s_client -connect 127.0.0.1:443 -servername app.kesta.example -verify_return_error "
      "-verify_hostname app.kesta.example </dev/null >/dev/null 2>&1 && ok=1 && break; sleep 0.1; done && "
      "test \"$ok\" = 1 && cat \"$KESTA_TEST_CA\"";
  std::vector<Child> children;
  for (int i = 0; i < 8; ++i) children.push_back(spawn({"--display", "--keyring"}, script));
  std::set<std::string> authorities;
  for (auto& child : children) {
    auto done = finish(child);
    EXPECT_EQ(done.status, 0) << done.out;
    EXPECT_NE(done.out.find("BEGIN CERTIFICATE"), std::string::npos);
    authorities.insert(done.out);
  }
  EXPECT_EQ(authorities.size(), children.size());
}

TEST_F(SandboxOutside, HostDisplayCarriesTheCallersDisplayIn) {
  // A sandbox's own Xvfb stands for the caller's display; the inner sandbox carries it in
  // through its private /tmp, with the caller's X authority file.
  const std::string script =
      "xauth -f /tmp/caller-xauth add \"$DISPLAY\" MIT-MAGIC-COOKIE-1 0123456789abcdef0123456789abcdef && "
      "XAUTHORITY=/tmp/caller-xauth bash '" + kSandbox + "' --host-display -- sh -c "
      "'xdpyinfo | grep -q \"dimensions: *1280x800 pixels\" && xauth list | grep -q 0123456789abcdef && "
      "test \"$XAUTHORITY\" != /tmp/caller-xauth && echo shown on \"$DISPLAY\"'";
  auto done = run({"--display"}, script);
  EXPECT_EQ(done.status, 0) << done.out;
  EXPECT_EQ(done.out, "shown on :0\n");

  struct Case {
    std::string display;
  } refused[] = {{""}, {"localhost:10.0"}, {":57"}};
  for (const auto& c : refused) {
    EXPECT_EQ(run({"--host-display"}, "exit 0", {{"DISPLAY", c.display}}).status, 125) << c.display;
  }
}

}  // namespace
