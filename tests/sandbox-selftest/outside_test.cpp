// Runs on the machine itself and starts sandboxes as real child processes: what the
// sandbox promises from outside (exit status, nothing left running, nothing changed).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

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
  fs::path err;  // the sandbox's standard error, written to a file
};

struct Options {
  std::vector<std::pair<std::string, std::string>> env = {};
  // Runs before bash, as `WRAPPER... bash sandbox.sh ...`.
  std::vector<std::string> wrapper = {};
  std::string sandbox = kSandbox;
  std::string workdir = {};
};

// sandbox.sh FLAGS -- sh -c SCRIPT, stdin on /dev/null as in CI, stdout captured, stderr
// into a file beside the scratch folders.
Child spawn(const std::vector<std::string>& flags, const std::string& script, const Options& options = {}) {
  std::vector<std::string> args = options.wrapper;
  args.insert(args.end(), {"bash", options.sandbox});
  args.insert(args.end(), flags.begin(), flags.end());
  if (!script.empty()) args.insert(args.end(), {"--", "sh", "-c", script});
  fs::create_directories(SANDBOX_SCRATCH_DIR);
  std::string err_pattern = std::string(SANDBOX_SCRATCH_DIR) + "/stderr.XXXXXX";
  int err = mkstemp(err_pattern.data());
  int pipe_fds[2];
  if (err < 0 || pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(pipe_fds[1], 1);
    dup2(err, 2);
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    if (!options.workdir.empty() && chdir(options.workdir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(err);
  close(pipe_fds[1]);
  return {pid, pipe_fds[0], err_pattern};
}

struct Finished {
  int status = -1;  // exit code, or 128 + signal
  std::string out;
  std::string err;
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
  done.err = read_all(child.err);
  fs::remove(child.err);
  // Whatever the sandbox said stays visible in the test's own output.
  std::fputs(done.err.c_str(), stderr);
  return done;
}

Finished run(const std::vector<std::string>& flags, const std::string& script, const Options& options = {}) {
  return finish(spawn(flags, script, options));
}

// The lines of `text` that begin with "sandbox: ".
std::vector<std::string> sandbox_lines(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("sandbox: ")) found.push_back(line);
  }
  return found;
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
  test_support::TempDir folder_{"run", SANDBOX_SCRATCH_DIR};
  fs::path scratch_ = folder_.path();  // outside the sandbox's private /tmp, so both sides see it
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
    EXPECT_EQ(run(c.flags, c.script, {.env = caller}).status, 0) << flags << c.script;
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
      "XAUTHORITY=/tmp/caller-xauth bash '" +
      kSandbox +
      "' --host-display -- sh -c "
      "'xdpyinfo | grep -q \"dimensions: *1280x800 pixels\" && xauth list | grep -q 0123456789abcdef && "
      "test \"$XAUTHORITY\" != /tmp/caller-xauth && echo shown on \"$DISPLAY\"'";
  auto done = run({"--display"}, script);
  EXPECT_EQ(done.status, 0) << done.out;
  EXPECT_EQ(done.out, "shown on :0\n");
}

// Every way the sandbox itself can fail to come up: status 125 and exactly one line
// "sandbox: ..." that names what is missing. Each case takes the thing away for real: a
// copy of the script without its hosts list, a PATH without a tool, a mount namespace
// without the CA bundle or /etc/hosts, root without the capabilities for namespaces.
TEST_F(SandboxOutside, SetUpFailuresExit125WithOneLineSayingWhatIsMissing) {
  // A copy of the script with no hosts list beside it.
  const fs::path lone = scratch_ / "lone";
  fs::create_directories(lone);
  fs::copy_file(kSandbox, lone / "sandbox.sh");

  // A PATH of every program of the system but one.
  auto path_without = [&](const std::string& tool) {
    const fs::path bin = scratch_ / ("path-without-" + tool);
    fs::create_directories(bin);
    for (const char* folder : {"/usr/local/bin", "/usr/bin", "/usr/sbin", "/bin", "/sbin"}) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const auto name = entry.path().filename();
        if (name == tool || fs::exists(bin / name)) continue;
        fs::create_symlink(entry.path(), bin / name, ec);
      }
    }
    return bin.string();
  };

  // Runs the sandbox in a mount namespace of its own after SETUP (a shell line).
  auto after = [](const std::string& setup) {
    return std::vector<std::string>{"unshare", "--mount", "--", "sh", "-c", setup + " && exec \"$@\"", "sh"};
  };
  const fs::path empty = scratch_ / "empty";
  std::ofstream(empty).close();
  const fs::path etc = scratch_ / "etc";
  const bool root = geteuid() == 0;

  struct Case {
    std::string name;
    std::vector<std::string> flags;
    Options options;
    std::string said;  // part of the one sandbox line
    bool needs_root = false;
  } cases[] = {
      {"no command", {}, {}, "usage: sandbox.sh"},
      {"unknown option", {"--bogus"}, {}, "usage: sandbox.sh"},
      {"no hosts list",
       {},
       {.sandbox = (lone / "sandbox.sh").string()},
       "cannot read " + (lone / "hosts.list").string()},
      {"no Xvfb",
       {"--display"},
       {.env = {{"PATH", path_without("Xvfb")}}},
       "Xvfb is missing: install the package xvfb"},
      {"no keyring daemon",
       {"--keyring"},
       {.env = {{"PATH", path_without("gnome-keyring-daemon")}}},
       "gnome-keyring-daemon is missing: install the package gnome-keyring"},
      {"no ip", {}, {.env = {{"PATH", path_without("ip")}}}, "ip is missing: install the package iproute2"},
      {"no unshare",
       {},
       {.env = {{"PATH", path_without("unshare")}}},
       "unshare is missing: install the package util-linux"},
      {"host display not local", {"--host-display"}, {.env = {{"DISPLAY", "localhost:10.0"}}}, "needs a local DISPLAY"},
      {"host display unset", {"--host-display"}, {.env = {{"DISPLAY", ""}}}, "needs a local DISPLAY"},
      {"empty CA bundle",
       {},
       {.wrapper = after("mount --bind '" + empty.string() + "' /etc/ssl/certs/ca-certificates.crt")},
       "no CA bundle /etc/ssl/certs/ca-certificates.crt",
       true},
      {"no /etc/hosts",
       {},
       {.wrapper = after("cp -a /etc '" + etc.string() + "' && rm -f '" + etc.string() + "/hosts' && mount --bind '" +
                         etc.string() + "' /etc")},
       "no /etc/hosts",
       true},
      // Root without capabilities, as in a container that may not make namespaces.
      {"namespaces refused",
       {},
       {.wrapper = {"setpriv", "--bounding-set", "-all", "--inh-caps", "-all", "--"}},
       "cannot make its own namespaces as root (unshare: unshare failed: Operation not permitted)",
       true},
  };
  for (const auto& c : cases) {
    if (c.needs_root && !root) {
      std::fprintf(stderr, "not run without root: %s\n", c.name.c_str());
      continue;
    }
    const auto done = run(c.flags, c.name == "no command" ? "" : "exit 0", c.options);
    EXPECT_EQ(done.status, 125) << c.name;
    const auto lines = sandbox_lines(done.err);
    EXPECT_EQ(lines.size(), 1u) << c.name << ":\n" << done.err;
    if (!lines.empty()) {
      EXPECT_NE(lines[0].find(c.said), std::string::npos) << c.name << ": " << lines[0];
    }
  }
}

// A display number that no X server holds: inside a sandbox with a display of its own the
// private /tmp has exactly one X socket, so the next number is free whatever the machine
// runs.
TEST_F(SandboxOutside, HostDisplayWithoutServerIsRefused) {
  const std::string script =
      "n=${DISPLAY#:}; DISPLAY=:$((n + 1)) bash '" + kSandbox + "' --host-display -- true 2>&1; echo \"status $?\"";
  const auto done = run({"--display"}, script);
  EXPECT_EQ(done.status, 0);
  EXPECT_NE(done.out.find("sandbox: no X socket /tmp/.X11-unix/X"), std::string::npos) << done.out;
  EXPECT_TRUE(done.out.ends_with("status 125\n")) << done.out;
}

// A checkout under /tmp, which the private /tmp would hide: the script finds its hosts
// list, the command in the checkout runs from its own folder, and what it writes there is
// written to the checkout; the rest of the caller's /tmp stays out.
TEST_F(SandboxOutside, WorksFromACheckoutUnderTmp) {
  char pattern[] = "/tmp/sandbox-checkout.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path top = pattern;
  const fs::path checkout = top / "checkout";
  fs::create_directories(checkout / "tests" / "sandbox");
  for (const char* file : {"sandbox.sh", "hosts.list"}) {
    fs::copy_file(fs::path(kSandbox).parent_path() / file, checkout / "tests" / "sandbox" / file);
  }
  fs::create_directories(checkout / "build");
  std::ofstream(top / "beside").close();
  const fs::path command = checkout / "build" / "command.sh";
  std::ofstream(command) << "#!/bin/sh\n"
                            "test -e ../tests/sandbox/hosts.list || exit 11\n"
                            "grep -q '^127.0.0.1 app.kesta.example$' /etc/hosts || exit 12\n"
                            "test ! -e "
                         << (top / "beside").string()
                         << " || exit 13\n"
                            "echo written > written\n"
                            "pwd\n";
  fs::permissions(command, fs::perms::owner_all);

  struct Case {
    std::vector<std::string> flags;
  } cases[] = {{{}}, {{"--display", "--keyring"}}};
  for (const auto& c : cases) {
    fs::remove(checkout / "build" / "written");
    // sandbox.sh FLAGS -- COMMAND, run from the checkout's build folder.
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"--", command.string()});
    const auto ran = run(args, "",
                         {.sandbox = (checkout / "tests" / "sandbox" / "sandbox.sh").string(),
                          .workdir = (checkout / "build").string()});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, (checkout / "build").string() + "\n");
    EXPECT_EQ(read_all(checkout / "build" / "written"), "written\n");
  }
  fs::remove_all(top);
}

}  // namespace
