// The sign-in page commands and the sign-out watch through real page calls: the real
// program in the sandbox with a real keyring, a sign-in directory of the test's own and
// the stand-in web origin for the sign-in endpoints.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/webview/page_calls.h"
#include "signin/src/clock.h"
#include "signin/src/secret_entry.h"
#include "signin/src/shared_record.h"
#include "signin/src/signin_context.h"
#include "tests/signin-shell/harness.h"
#include "tests/signin/operations_support.h"
#include "tests/signin/signin_settings.h"
#include "tests/windowctl/x_probe.h"

namespace {

using namespace std::chrono_literals;
using namespace signin_shell_test;
using nlohmann::json;
using ops_test::json_reply;
using ops_test::kRefresh;
using ops_test::session_body;
using ops_test::ticket_body;

const std::string kValidRecord =
    R"({"v":1,"user_id":"user-7","refresh_token":"stored-refresh-token-0123456789","updated_at":5})";
constexpr std::string_view kClearsLine = "forget: this app clears its cookies now";
constexpr std::string_view kElsewhereLine =
    "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";

ops_test::TempDir& temp() {
  static auto* dir = new ops_test::TempDir;
  return *dir;
}

signin::SigninContext context() { return signin::new_signin_context(ops_test::build_settings(), temp().dir); }

// Puts `text` into the record's item, or removes the item.
void store(const std::optional<std::string>& text) {
  auto c = context();
  if (text) ASSERT_TRUE(signin::store_secret(c, *text).has_value());
  else ASSERT_TRUE(signin::delete_secret(c).has_value());
}

std::string lock_path() { return temp().dir + "/device.lock"; }
std::string stamp_path() { return temp().dir + "/signed-out-at"; }

// Another process writes the stamp, as another shell's sign-out would.
void write_stamp_elsewhere(std::int64_t stamp) {
  std::filesystem::create_directories(temp().dir);
  // The sign-in directory's path holds no quote (see TempDir).
  const std::string command = "printf '%s\\n' " + std::to_string(stamp) + " > '" + stamp_path() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

test_support::EnvChanges program_env(std::optional<std::string> switch_value = std::nullopt) {
  return {{"KESTA_SIGNIN_DIR", temp().dir}, {"KESTA_SHARED_SIGNIN", std::move(switch_value)}};
}

json call(std::string_view cmd, json args = json::object()) { return {{"cmd", cmd}, {"args", std::move(args)}}; }

void route_ok() {
  ops_test::route_sign_in(web(), json_reply(200, ticket_body()), json_reply(200, session_body("user-42")));
}

// Each test starts with no record, no stamp, no lock and an empty driver queue, and stores
// records only once the program runs: nothing carried over or stored acts at its start.
class SigninShell : public ::testing::Test {
 protected:
  void SetUp() override {
    web();
    clear_driver();
    store(std::nullopt);
    std::filesystem::remove_all(temp().dir);
    route_ok();
    web().clear_requests();
  }

  // Starts the program on the driver page for `tag` and waits for the page.
  std::unique_ptr<Program> start(std::string_view tag, std::string_view base = kWeb,
                                 std::optional<std::string> switch_value = std::nullopt) {
    auto program = std::make_unique<Program>(drive_url(tag, base), program_env(std::move(switch_value)));
    EXPECT_TRUE(wait_step(tag, "loaded").has_value()) << program->err();
    return program;
  }

  bool panel_requested() const {
    for (const auto& r : web().requests())
      if (r.path == kPanelPath && r.query == "standalone=1&sv=1.0.0.13") return true;
    return false;
  }
};

// --- the commands' main paths and their words -------------------------------------

struct CommandCase {
  const char* name;
  std::optional<std::string> stored;  // the record item's text before the call
  test_origin::Response ticket, session;
  json call;
  bool ok;
  json answer;                     // the value, or the error word
  std::vector<std::string> lines;  // the sign-in lines the call adds
};

std::vector<CommandCase> command_cases() {
  const auto ticket = json_reply(200, ticket_body());
  const auto session = json_reply(200, session_body("user-42"));
  return {
      {"state, nothing stored",
       std::nullopt,
       ticket,
       session,
       call("kesta_signin_state"),
       true,
       {{"signed_in", false}},
       {}},
      {"state, a record stored",
       kValidRecord,
       ticket,
       session,
       call("kesta_signin_state"),
       true,
       {{"signed_in", true}},
       {}},
      {"state, a text that is no record",
       "not a record",
       ticket,
       session,
       call("kesta_signin_state"),
       true,
       {{"signed_in", false}},
       {}},
      {"mint",
       std::nullopt,
       ticket,
       session,
       call("kesta_signin_mint", {{"access", "page-access"}}),
       true,
       true,
       {"mint: shared record written"}},
      {"mint over another user's record",
       kValidRecord,
       ticket,
       session,
       call("kesta_signin_mint", {{"access", " page-access "}}),
       true,
       true,
       {"mint: shared record written"}},
      {"mint, blank access",
       std::nullopt,
       ticket,
       session,
       call("kesta_signin_mint", {{"access", " \t "}}),
       false,
       "bad-token",
       {"mint: bad-token"}},
      {"mint, ticket refused",
       kValidRecord,
       json_reply(403, "{}"),
       session,
       call("kesta_signin_mint", {{"access", "a"}}),
       false,
       "refused",
       {"mint: refused"}},
      {"mint, ticket 500",
       std::nullopt,
       json_reply(500, "{}"),
       session,
       call("kesta_signin_mint", {{"access", "a"}}),
       false,
       "unavailable",
       {"mint: unavailable"}},
      {"mint, session not JSON",
       std::nullopt,
       ticket,
       json_reply(200, "<html>"),
       call("kesta_signin_mint", {{"access", "a"}}),
       false,
       "bad-reply",
       {"mint: bad-reply"}},
      {"mint, user id of 65 bytes",
       std::nullopt,
       ticket,
       json_reply(200, session_body(std::string(65, 'u'))),
       call("kesta_signin_mint", {{"access", "a"}}),
       false,
       "no-vault",
       {"mint: no-vault"}},
      {"share",
       std::nullopt,
       ticket,
       session,
       call("kesta_signin_share", {{"ticket", "ticket-0123456789abcdef"}}),
       true,
       true,
       {"adopt: shared record written"}},
      {"share, blank ticket",
       std::nullopt,
       ticket,
       session,
       call("kesta_signin_share", {{"ticket", "  "}}),
       false,
       "bad-ticket",
       {"adopt: bad-ticket"}},
      {"share, session refused",
       std::nullopt,
       ticket,
       json_reply(401, "{}"),
       call("kesta_signin_share", {{"ticket", "t"}}),
       false,
       "refused",
       {"adopt: refused"}},
      {"forget, a record stored",
       kValidRecord,
       ticket,
       session,
       call("kesta_signin_forget"),
       true,
       true,
       {"forget: record removed"}},
      {"forget, nothing stored",
       std::nullopt,
       ticket,
       session,
       call("kesta_signin_forget"),
       true,
       false,
       {"forget: no record"}},
  };
}

TEST_F(SigninShell, CommandsAnswerTheirJobsOutcome) {
  // The watch acts on this shell's own plain forget as well (see
  // WatchActsOnThisShellsPlainForget): on a slow machine it sent the window away from the
  // driver page before a later call had answered. A directory in the stamp's place keeps
  // the forgets from leaving a stamp, which this test does not look at.
  std::filesystem::create_directories(stamp_path());
  auto program = start("cmds");
  int step = 0;
  for (const auto& c : command_cases()) {
    SCOPED_TRACE(c.name);
    store(c.stored);
    ops_test::route_sign_in(web(), c.ticket, c.session);
    const auto before = program->signin_lines().size();
    auto results = run_calls("cmds", "step" + std::to_string(++step), json::array({c.call}));
    ASSERT_TRUE(results.has_value()) << program->err();
    const json& r = (*results)[0];
    EXPECT_EQ(r["ok"], c.ok) << r.dump();
    EXPECT_EQ(c.ok ? r["value"] : r["error"], c.answer) << r.dump();
    auto lines = program->signin_lines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()), c.lines);
    EXPECT_FALSE(std::filesystem::exists(lock_path()));
  }
}

TEST_F(SigninShell, MintAndShareStoreTheSessionsRecordAndForgetWritesAStamp) {
  auto program = start("store");
  auto minted = run_calls("store", "mint", json::array({call("kesta_signin_mint", {{"access", "a"}})}));
  ASSERT_TRUE(minted.has_value());
  auto stored = ops_test::stored_text(context());
  ASSERT_TRUE(stored.has_value());
  auto record = signin::parse_shared_record(*stored);
  ASSERT_TRUE(record.has_value()) << *stored;
  EXPECT_EQ(record->user_id, "user-42");
  EXPECT_EQ(record->refresh_token, kRefresh);

  auto state = run_calls("store", "state", json::array({call("kesta_signin_state")}));
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ((*state)[0]["value"].dump(), R"({"signed_in":true})");

  // The stamp this forget writes sends the window away (the watch acts on its own shell's
  // plain forget too), at times before the driver page could report the answer; the
  // answer itself is held by CommandsAnswerTheirJobsOutcome. Here the effects count.
  const auto before = signin::now_millis();
  queue("store", "forget", json::array({call("kesta_signin_forget")}));
  ASSERT_TRUE(program->wait_line("forget: record removed")) << program->err();
  EXPECT_FALSE(ops_test::stored_text(context()).has_value());
  auto stamp = ops_test::stamp_text(temp().dir);
  ASSERT_TRUE(stamp.has_value());
  EXPECT_GE(std::stoll(*stamp), before);
}

TEST_F(SigninShell, ArgumentErrorsComeFromTheFramework) {
  auto program = start("args");
  struct Case {
    const char* cmd;
    const char* argument;
    json args;
    std::string reason;
  } cases[] = {
      {"kesta_signin_mint", "access", json::object(), std::string(platform::webview::kMissingArgument)},
      {"kesta_signin_mint", "access", {{"access", nullptr}}, std::string(platform::webview::kMissingArgument)},
      {"kesta_signin_mint", "access", {{"access", 5}}, platform::webview::wrong_type_reason("a string")},
      {"kesta_signin_share", "ticket", json::object(), std::string(platform::webview::kMissingArgument)},
      {"kesta_signin_share", "ticket", {{"ticket", true}}, platform::webview::wrong_type_reason("a string")},
  };
  int step = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " " + c.args.dump());
    auto results = run_calls("args", "step" + std::to_string(++step), json::array({call(c.cmd, c.args)}));
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ((*results)[0]["error"], platform::webview::argument_error_text(c.cmd, c.argument, c.reason));
  }
  EXPECT_TRUE(program->signin_lines().empty()) << program->err();
}

// A page of another host of the ecosystem passes the permission tables but is not the
// own page: "no" without a line; the argument is still read first; forget has no check.
TEST_F(SigninShell, OtherHostsPageGetsNoExceptForForget) {
  auto program = start("from");
  store(kValidRecord);
  queue("from", "go", json::array(), false, drive_url("other", kOtherHost));
  ASSERT_TRUE(wait_step("other", "loaded").has_value());
  auto results = run_calls("other", "calls",
                           json::array({call("kesta_signin_state"), call("kesta_signin_mint", {{"access", "a"}}),
                                        call("kesta_signin_share", {{"ticket", "t"}}), call("kesta_signin_forget_here"),
                                        call("kesta_signin_mint")}));
  ASSERT_TRUE(results.has_value());
  for (int i = 0; i < 4; ++i) EXPECT_EQ((*results)[i]["error"], "no") << i;
  EXPECT_EQ((*results)[4]["error"],
            platform::webview::argument_error_text("kesta_signin_mint", "access", platform::webview::kMissingArgument));
  EXPECT_TRUE(program->signin_lines().empty()) << program->err();
  EXPECT_EQ(ops_test::stored_text(context()), kValidRecord);

  auto forgot = run_calls("other", "forget", json::array({call("kesta_signin_forget")}));
  ASSERT_TRUE(forgot.has_value());
  EXPECT_EQ((*forgot)[0]["value"], true);
  EXPECT_EQ(program->signin_lines(), std::vector<std::string>{"forget: record removed"});
}

// While another process holds the device lock, every job answers "busy"; forget-here
// then leaves the window, its data and the watch's stamp alone.
TEST_F(SigninShell, LockHeldElsewhereAnswersBusy) {
  auto program = start("busy");
  store(kValidRecord);
  std::optional<json> results;
  {
    ops_test::LockHolder holder(temp().dir, 15s);
    ASSERT_TRUE(holder.holding());
    results = run_calls(
        "busy", "calls",
        json::array({call("kesta_signin_mint", {{"access", "a"}}), call("kesta_signin_share", {{"ticket", "t"}}),
                     call("kesta_signin_forget"), call("kesta_signin_forget_here")}),
        true);
  }
  ASSERT_TRUE(results.has_value());
  for (int i = 0; i < 4; ++i) EXPECT_EQ((*results)[i]["error"], "busy") << i;
  auto report = wait_step("busy", "calls");
  EXPECT_EQ((*report)["cookie"], "mark=busy");
  EXPECT_EQ(program->signin_lines(),
            (std::vector<std::string>{"mint: busy", "adopt: busy", "forget: busy", "forget: busy"}));
  EXPECT_EQ(ops_test::stored_text(context()), kValidRecord);
  EXPECT_FALSE(panel_requested());
}

// --- the shared sign-in switch --------------------------------------------------------

TEST_F(SigninShell, SwitchOffAnswersFalseWithoutTouchingAnything) {
  for (const char* value : {"0", " 0 ", "\t0\n"}) {
    SCOPED_TRACE(std::string("KESTA_SHARED_SIGNIN=") + value);
    SetUp();
    auto program = start("off", kWeb, value);
    store(kValidRecord);
    auto results = run_calls("off", "calls",
                             json::array({call("kesta_signin_state"), call("kesta_signin_mint", {{"access", "a"}}),
                                          call("kesta_signin_share", {{"ticket", "t"}}), call("kesta_signin_forget")}));
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ((*results)[0]["value"].dump(), R"({"signed_in":false})");
    for (int i = 1; i < 4; ++i) EXPECT_EQ((*results)[i]["value"], false) << i;
    EXPECT_TRUE(program->signin_lines().empty()) << program->err();
    EXPECT_FALSE(std::filesystem::exists(temp().dir));
    EXPECT_FALSE(web().requests().empty());
    for (const auto& r : web().requests()) EXPECT_FALSE(r.path.starts_with("/api/")) << r.path;
    EXPECT_EQ(ops_test::stored_text(context()), kValidRecord);

    // Forget-here still resets the window.
    queue("off", "here", json::array({call("kesta_signin_forget_here")}));
    EXPECT_TRUE(program->wait_line(kClearsLine));
    EXPECT_TRUE(wait_step("panel", "loaded").has_value());
    EXPECT_TRUE(panel_requested());
    EXPECT_EQ(program->signin_lines(), std::vector<std::string>{std::string(kClearsLine)});
  }
}

TEST_F(SigninShell, SwitchStaysOnForOtherValues) {
  for (std::optional<std::string> value : {std::optional<std::string>{}, std::optional<std::string>{"false"},
                                           std::optional<std::string>{"00"}, std::optional<std::string>{""}}) {
    SCOPED_TRACE(value ? "KESTA_SHARED_SIGNIN=" + *value : "unset");
    SetUp();
    auto program = start("on", kWeb, value);
    store(kValidRecord);
    auto results = run_calls("on", "calls", json::array({call("kesta_signin_state")}));
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ((*results)[0]["value"].dump(), R"({"signed_in":true})");
  }
}

// --- forget-here and the sign-out watch ---------------------------------------------

// Forget-here signs out, clears the window's data and shows the panel address; the watch
// then leaves that sign-out alone.
TEST_F(SigninShell, ForgetHereResetsTheWindowAndTheWatchLeavesItsStamp) {
  auto program = start("here");
  store(kValidRecord);
  ASSERT_TRUE(run_calls("here", "mark", json::array(), true).has_value());
  EXPECT_EQ((*wait_step("here", "mark"))["cookie"], "mark=here");
  queue("here", "forget", json::array({call("kesta_signin_forget_here")}));
  ASSERT_TRUE(wait_step("panel", "loaded").has_value()) << program->err();
  EXPECT_TRUE(panel_requested());
  EXPECT_FALSE(ops_test::stored_text(context()).has_value());
  EXPECT_TRUE(ops_test::stamp_text(temp().dir).has_value());

  auto probe = run_calls("panel", "probe", json::array());
  ASSERT_TRUE(probe.has_value());
  auto seen = *wait_step("panel", "probe");
  EXPECT_EQ(seen["cookie"], "");
  EXPECT_EQ(seen["storage"], nullptr);

  std::this_thread::sleep_for(3500ms);  // more than two watch checks
  EXPECT_EQ(program->signin_lines(), (std::vector<std::string>{"forget: record removed", std::string(kClearsLine)}));
}

// A sign-out stamp written by another process: the watch logs once, clears the data and
// shows the start address (the driver page it was given); lower, equal or missing stamps
// change nothing, and a newer one acts again.
TEST_F(SigninShell, WatchFollowsASignOutElsewhere) {
  auto program = start("watch");
  ASSERT_TRUE(run_calls("watch", "mark", json::array(), true).has_value());
  const std::int64_t stamp = signin::now_millis();
  write_stamp_elsewhere(stamp);
  ASSERT_TRUE(program->wait_line(kElsewhereLine, 1, 5s)) << program->err();
  auto reloaded = wait_step("watch", "loaded", 2);
  ASSERT_TRUE(reloaded.has_value());
  EXPECT_EQ((*reloaded)["href"], drive_url("watch"));

  ASSERT_TRUE(run_calls("watch", "probe", json::array()).has_value());
  auto seen = *wait_step("watch", "probe");
  EXPECT_EQ(seen["cookie"], "");
  EXPECT_EQ(seen["storage"], nullptr);

  for (std::optional<std::int64_t> quiet :
       {std::optional<std::int64_t>{stamp}, std::optional<std::int64_t>{stamp - 5}, std::optional<std::int64_t>{}}) {
    if (quiet) write_stamp_elsewhere(*quiet);
    else std::filesystem::remove(stamp_path());
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(program->count_line(kElsewhereLine), 1);
    EXPECT_EQ(count_steps("watch", "loaded"), 2);
  }

  write_stamp_elsewhere(stamp + 1000);
  EXPECT_TRUE(program->wait_line(kElsewhereLine, 2, 5s));
  EXPECT_TRUE(wait_step("watch", "loaded", 3).has_value());
}

// The start address goes back in the form the URL parser gives it.
TEST_F(SigninShell, WatchSendsTheWindowToTheParsedStartAddress) {
  Program program("https://APP.kesta.example:443/signin/x/../drive.html?tag=parsed", program_env());
  ASSERT_TRUE(wait_step("parsed", "loaded").has_value()) << program.err();
  write_stamp_elsewhere(signin::now_millis());
  auto reloaded = wait_step("parsed", "loaded", 2, 10s);
  ASSERT_TRUE(reloaded.has_value()) << program.err();
  EXPECT_EQ((*reloaded)["href"], drive_url("parsed"));
  EXPECT_EQ(program.count_line(kElsewhereLine), 1);
}

// A stamp already on disk when the program starts was seen by the start-up hand-off.
TEST_F(SigninShell, WatchLeavesAStampFoundAtStart) {
  write_stamp_elsewhere(signin::now_millis());
  auto program = start("before");
  std::this_thread::sleep_for(3500ms);
  EXPECT_EQ(program->count_line(kElsewhereLine), 0) << program->err();
  EXPECT_EQ(count_steps("before", "loaded"), 1);
}

// A plain forget in this shell does not mark its stamp as seen: the watch acts on it.
TEST_F(SigninShell, WatchActsOnThisShellsPlainForget) {
  auto program = start("plain");
  store(kValidRecord);
  // The watch may send the window away before the driver page reports the answer, so
  // the forget is seen in its line.
  queue("plain", "forget", json::array({call("kesta_signin_forget")}));
  ASSERT_TRUE(program->wait_line("forget: record removed")) << program->err();
  EXPECT_TRUE(program->wait_line(kElsewhereLine, 1, 5s)) << program->err();
  EXPECT_TRUE(wait_step("plain", "loaded", 2).has_value());
}

// With the switch off at start there is no watch.
TEST_F(SigninShell, NoWatchWhenSwitchedOff) {
  auto program = start("nowatch", kWeb, "0");
  write_stamp_elsewhere(signin::now_millis());
  std::this_thread::sleep_for(3500ms);
  EXPECT_TRUE(program->signin_lines().empty()) << program->err();
  EXPECT_EQ(count_steps("nowatch", "loaded"), 1);
}

// Waits until some process opens the stamp file: the watcher thread's tick.
bool wait_stamp_opened(int inotify, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  alignas(inotify_event) char buffer[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{inotify, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::read(inotify, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::strcmp(event->name, "signed-out-at") == 0) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

// The watcher thread ends once the main window is gone, even while a further window keeps
// the program running: after the close, at most the tick that finds the window gone opens
// the stamp file, then nothing does.
TEST_F(SigninShell, WatchEndsWhenTheMainWindowCloses) {
  write_stamp_elsewhere(signin::now_millis());  // seen at start; the ticks then open it
  auto program = start("ends");
  auto opened =
      run_calls("ends", "open",
                json::array({call("kesta_open_window", {{"url", drive_url("stays")}, {"label", "kesta-battle-1"}})}));
  ASSERT_TRUE(opened.has_value());
  ASSERT_EQ((*opened)[0]["ok"], true) << opened->dump();
  ASSERT_TRUE(wait_step("stays", "loaded").has_value());

  const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify, 0);
  ASSERT_GE(::inotify_add_watch(inotify, temp().dir.c_str(), IN_OPEN), 0);
  ASSERT_TRUE(wait_stamp_opened(inotify, 3s)) << "the watcher thread does not tick";
  queue("ends", "close", json::array({call("kesta_window_ctl", {{"op", "close"}})}));
  std::this_thread::sleep_for(2500ms);  // the close, and the tick that may find the window gone
  char drain[4096];
  while (::read(inotify, drain, sizeof drain) > 0) {
  }
  EXPECT_FALSE(wait_stamp_opened(inotify, 3500ms)) << "the watcher thread still ticks";
  ::close(inotify);
  EXPECT_TRUE(program->running()) << "the further window keeps the program";
}

// Asks the window manager to give the window the focus, as a click on it would.
void activate(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // from a pager: honoured at once
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XCloseDisplay(display);
}

// The main window gaining focus checks at once: right after a tick of the watcher thread
// (seen as its opening of the stamp file), a new stamp and the main window given the focus
// are acted on well before the next tick could. Focus needs a window manager; it
// stays for the rest of the run, so this test comes last.
TEST_F(SigninShell, WatchChecksWhenTheMainWindowGainsFocus) {
  windowctl_test::XProbe x;
  x.ensure_window_manager();
  write_stamp_elsewhere(signin::now_millis());  // seen at start; the ticks then open it
  auto program = start("focus");
  auto opened =
      run_calls("focus", "open",
                json::array({call("kesta_open_window", {{"url", drive_url("game")}, {"label", "kesta-battle-1"}})}));
  ASSERT_TRUE(opened.has_value());
  ASSERT_EQ((*opened)[0]["ok"], true) << opened->dump();
  ASSERT_TRUE(wait_step("game", "loaded").has_value());
  unsigned long main_id = 0;
  ASSERT_TRUE(windowctl_test::eventually([&] {
    auto windows = x.windows_of(program->pid());
    if (windows.size() == 2) main_id = windows[0].id;
    return windows.size() == 2 && !windows[0].active && windows[1].active;
  })) << "the further window did not take the focus";

  const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify, 0);
  ASSERT_GE(::inotify_add_watch(inotify, temp().dir.c_str(), IN_OPEN), 0);
  ASSERT_TRUE(wait_stamp_opened(inotify, 3s));
  const auto tick = std::chrono::steady_clock::now();
  ::close(inotify);

  write_stamp_elsewhere(signin::now_millis() + 1000);
  activate(main_id);
  ASSERT_TRUE(program->wait_line(kElsewhereLine, 1, 5s)) << program->err();
  EXPECT_LT(std::chrono::steady_clock::now() - tick, 1200ms);
  EXPECT_TRUE(wait_step("focus", "loaded", 2).has_value());
  std::this_thread::sleep_for(2000ms);  // the next tick finds nothing new
  EXPECT_EQ(program->count_line(kElsewhereLine), 1);
}

}  // namespace
