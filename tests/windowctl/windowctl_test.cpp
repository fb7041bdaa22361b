// Window control, further windows and program copies with the real program, driven by
// real pages through the page object; every effect is checked from outside (the X server
// and the window manager, the process table) or by the pages themselves.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>

#include <string>
#include <thread>
#include <vector>

#include "config/build_settings.h"
#include "platform/url/url.h"
#include "platform/webview/page_calls.h"
#include "tests/windowctl/harness.h"
#include "tests/windowctl/x_probe.h"

namespace windowctl_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace wv = platform::webview;

const std::string kUnknownOp = "kesta_window_ctl: unknown op";
const std::string kForeign = "kesta_open_window: foreign host refused";
const std::string kBadAddress = "kesta_open_window: bad address";
const std::string kPersianTitle = "\u06A9\u0633\u062A\u0627";

std::string missing(const std::string& command, const std::string& argument) {
  return wv::argument_error_text(command, argument, wv::kMissingArgument);
}
std::string wrong(const std::string& command, const std::string& argument, const std::string& kind) {
  return wv::argument_error_text(command, argument, wv::wrong_type_reason(kind));
}
std::string refused(const std::string& command) { return "Command " + command + " not allowed by ACL"; }
std::string panel_address() { return platform::url::parse(kesta::build::kPanelAddress)->href(); }

std::string describe(const ClientWindow& c) {
  return std::to_string(c.geometry.width) + "x" + std::to_string(c.geometry.height) + " at " +
         std::to_string(c.geometry.x) + "," + std::to_string(c.geometry.y) + (c.maximized ? " maximized" : "") +
         (c.fullscreen ? " fullscreen" : "") + (c.hidden ? " hidden" : "") + (c.active ? " active" : "") + " frame " +
         std::to_string(c.frame_top);
}

json ok_null() { return json{{"ok", true}, {"value", nullptr}}; }
json error(const std::string& text) { return json{{"ok", false}, {"error", text}}; }

class WindowCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    start_origins();
    use_screen_of(7720, 4380);
    x().ensure_window_manager();
  }
  static XProbe& x() {
    static XProbe probe;
    return probe;
  }

  // The program's only window once it has one.
  static std::optional<ClientWindow> only_window(pid_t pid) {
    std::optional<ClientWindow> found;
    eventually([&] {
      auto all = x().windows_of(pid);
      if (all.size() == 1) found = all[0];
      return found.has_value();
    });
    return found;
  }

  // The program's window with this title.
  static std::optional<ClientWindow> titled(pid_t pid, const std::string& title) {
    for (const auto& w : x().windows_of(pid)) {
      if (w.title == title) return w;
    }
    return std::nullopt;
  }

  static json labels(std::string_view tag) {
    json answer = call(tag, "windows.list");
    return answer.value("value", json());
  }
};

// ---- kesta_window_ctl on the main window -------------------------------------------------

struct OpStep {
  std::string name;
  json args;
  json answer;
  std::function<bool(const ClientWindow&)> holds;  // none: the window as it was before
};

// Run on a further window, which has no minimum size, so that every bound shows.
TEST_F(WindowCommands, EveryOperationOnItsOwnWindow) {
  Program program(drive_url("ops-main"));
  ASSERT_TRUE(wait_step("ops-main", "loaded")) << "the main page did not load";
  ASSERT_EQ(
      call("ops-main", "kesta_open_window", {{"url", drive_url("ops")}, {"label", "private-ops"}, {"title", "ops"}}),
      ok_null());
  ASSERT_TRUE(wait_step("ops", "loaded")) << "the further window's page did not load";
  std::optional<ClientWindow> own;
  ASSERT_TRUE(eventually([&] { return (own = titled(program.pid(), "ops")).has_value(); }));
  const Geometry screen = x().screen();

  auto sized = [&](int w, int h) {
    return [=](const ClientWindow& c) {
      // Centred on the screen (nothing reserves space on this display).
      // Centred on the screen (nothing reserves space on this display); the frame's border
      // and title bar shift the inner area a little.
      return c.geometry.width == w && c.geometry.height == h && !c.maximized && !c.fullscreen &&
             std::abs(c.geometry.x - (screen.width - w) / 2) <= 2 &&
             std::abs(c.geometry.y - (screen.height - h) / 2) <= c.frame_top + 2;
    };
  };
  const std::string ctl = "kesta_window_ctl";
  const std::vector<OpStep> steps = {
      {"size below both bounds", {{"op", "size"}, {"width", 100}, {"height", 100}}, ok_null(), sized(320, 240)},
      {"size with the defaults", {{"op", "size"}}, ok_null(), sized(1280, 800)},
      {"size with height below its bound",
       {{"op", "size"}, {"width", 500.7}, {"height", 100}},
       ok_null(),
       sized(500, 240)},
      {"maximize", {{"op", "maximize"}}, ok_null(), [](const ClientWindow& c) { return c.maximized; }},
      {"size leaves maximized", {{"op", "size"}, {"width", 640}, {"height", 480}}, ok_null(), sized(640, 480)},
      {"fullscreen",
       {{"op", "fullscreen"}},
       ok_null(),
       [&](const ClientWindow& c) { return c.fullscreen && c.geometry.width == screen.width; }},
      {"size leaves fullscreen", {{"op", "size"}, {"width", 700}, {"height", 500}}, ok_null(), sized(700, 500)},
      {"frameless", {{"op", "frameless"}}, ok_null(), [](const ClientWindow& c) { return c.frame_top == 0; }},
      {"framed", {{"op", "framed"}}, ok_null(), [](const ClientWindow& c) { return c.frame_top > 0; }},
      {"size in capitals", {{"op", "Size"}, {"width", 400}}, error(kUnknownOp), nullptr},
      {"all capitals", {{"op", "SIZE"}}, error(kUnknownOp), nullptr},
      {"trailing blank", {{"op", "close "}}, error(kUnknownOp), nullptr},
      {"empty op", {{"op", ""}}, error(kUnknownOp), nullptr},
      {"no such op", {{"op", "minimize"}}, error(kUnknownOp), nullptr},
      {"close with a text width", {{"op", "close"}, {"width", "640"}}, error(wrong(ctl, "width", "a number")), nullptr},
      {"close with a boolean height",
       {{"op", "close"}, {"height", true}},
       error(wrong(ctl, "height", "a number")),
       nullptr},
      {"no op", json::object(), error(missing(ctl, "op")), nullptr},
      {"null op", {{"op", nullptr}}, error(missing(ctl, "op")), nullptr},
      {"numeric op", {{"op", 5}}, error(wrong(ctl, "op", "a string")), nullptr},
      {"size with a text width", {{"op", "size"}, {"width", "640"}}, error(wrong(ctl, "width", "a number")), nullptr},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    auto before = x().window(own->id);
    ASSERT_TRUE(before) << "the window is gone";
    EXPECT_EQ(call("ops", ctl, step.args), step.answer);
    if (step.holds) {
      EXPECT_TRUE(eventually([&] {
        auto now = x().window(own->id);
        return now && step.holds(*now);
      })) << describe(*x().window(own->id));
    } else {
      std::this_thread::sleep_for(300ms);
      auto now = x().window(own->id);
      ASSERT_TRUE(now);
      EXPECT_EQ(now->geometry.width, before->geometry.width);
      EXPECT_EQ(now->geometry.height, before->geometry.height);
      EXPECT_EQ(now->frame_top, before->frame_top);
      EXPECT_FALSE(now->hidden);
    }
  }

  // Beyond the upper bounds the size is the bound; the page sees it as its own size.
  auto huge = call("ops", ctl, {{"op", "size"}, {"width", 10000}, {"height", 1e9}});
  EXPECT_EQ(huge, ok_null());
  EXPECT_TRUE(eventually([&] {
    auto now = x().window(own->id);
    return now->geometry.width == 7680 && now->geometry.height == 4320;
  })) << describe(*x().window(own->id));

  // "front" on an iconified window shows it and gives it the focus.
  ASSERT_EQ(call("ops", ctl, {{"op", "size"}}), ok_null());
  x().iconify(own->id);
  ASSERT_TRUE(eventually([&] { return x().window(own->id)->hidden; })) << "the window manager did not iconify";
  EXPECT_EQ(call("ops", ctl, {{"op", "front"}}), ok_null());
  EXPECT_TRUE(eventually([&] {
    auto now = x().window(own->id);
    return !now->hidden && now->active;
  }));

  // "close" closes the window; the main window and the program stay.
  (void)run_calls("ops", json::array({{{"cmd", ctl}, {"args", {{"op", "close"}}}}}), 3s);
  EXPECT_TRUE(eventually([&] { return !x().window(own->id); })) << "the window is still there";
  EXPECT_EQ(labels("ops-main"), json::array({"main"}));
  EXPECT_TRUE(program.running());
}

// The main window may use the command on itself too; its minimum size still holds, and
// closing it, the last window, ends the program.
TEST_F(WindowCommands, TheMainWindowOnItself) {
  Program program(drive_url("main-self"));
  ASSERT_TRUE(wait_step("main-self", "loaded")) << "the main page did not load";
  auto main = only_window(program.pid());
  ASSERT_TRUE(main);
  ASSERT_TRUE(eventually([&] { return x().window(main->id)->maximized; })) << "the main window opens maximized";
  EXPECT_EQ(call("main-self", "kesta_window_ctl", {{"op", "size"}, {"width", 100}, {"height", 100}}), ok_null());
  EXPECT_TRUE(eventually([&] {
    auto now = x().window(main->id);
    return !now->maximized && now->geometry.width == 480 && now->geometry.height == 360;
  })) << describe(*x().window(main->id));
  (void)run_calls("main-self", json::array({{{"cmd", "kesta_window_ctl"}, {"args", {{"op", "close"}}}}}), 3s);
  EXPECT_TRUE(program.ended_within(10s)) << "the program still runs after its last window closed";
}

// ---- kesta_open_window ---------------------------------------------------------------------

TEST_F(WindowCommands, FurtherWindowWithTheDefaults) {
  Program program(drive_url("fw-main"));
  ASSERT_TRUE(wait_step("fw-main", "loaded"));
  ASSERT_TRUE(only_window(program.pid()));
  const std::string open = "kesta_open_window";

  EXPECT_EQ(call("fw-main", open, {{"url", drive_url("game")}}), ok_null());
  auto loaded = wait_step("game", "loaded");
  ASSERT_TRUE(loaded) << "the further window's page did not load";
  // The page script is there, with the panel address as the panel global and no boot
  // language, whatever address the window opened.
  EXPECT_EQ((*loaded)["api"], "object");
  EXPECT_EQ((*loaded)["seen"]["panel"], panel_address());
  EXPECT_EQ((*loaded)["seen"]["bootLang"], "undefined");
  EXPECT_EQ((*loaded)["seen"]["guard"], true);
  std::optional<ClientWindow> game;
  ASSERT_TRUE(eventually([&] { return (game = titled(program.pid(), kPersianTitle)).has_value(); }))
      << "no window with the product name as its title";
  EXPECT_EQ(game->geometry.width, 1280);
  EXPECT_EQ(game->geometry.height, 800);
  EXPECT_FALSE(game->maximized);
  EXPECT_TRUE(eventually([&] { return x().window(game->id)->active; })) << "the new window has no focus";
  EXPECT_EQ(labels("fw-main"), json::array({"kesta-game", "main"}));

  // Its label is granted nothing: every command is refused there, ours and the built-in ones.
  for (const std::string command : {"kesta_window_ctl", "tts_available", "kesta_open_window", "windows.read_title"}) {
    EXPECT_EQ(call("game", command, {{"op", "close"}, {"url", drive_url("x")}}), error(refused(command)));
  }
  EXPECT_TRUE(x().window(game->id));

  // The same label again, with another address and size: the first window is fronted,
  // nothing is opened, navigated or resized.
  ASSERT_EQ(call("fw-main", "kesta_window_ctl", {{"op", "front"}}), ok_null());
  ASSERT_TRUE(eventually([&] { return !x().window(game->id)->active; }));
  EXPECT_EQ(call("fw-main", open, {{"url", drive_url("game-again")}, {"width", 600}, {"title", "again"}}), ok_null());
  EXPECT_TRUE(eventually([&] { return x().window(game->id)->active; })) << "the existing window was not fronted";
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(has_step("game-again", "loaded")) << "the existing window was navigated or another opened";
  EXPECT_EQ(x().windows_of(program.pid()).size(), 2u);
  EXPECT_EQ(x().window(game->id)->geometry.width, 1280);
  EXPECT_EQ(x().window(game->id)->title, kPersianTitle);
  EXPECT_EQ(labels("fw-main"), json::array({"kesta-game", "main"}));
}

// The launcher guard of a further window sends a landing on the launcher's entry page
// back to the panel address, not to the address the window was opened on.
TEST_F(WindowCommands, FurtherWindowLandingOnTheLauncherGoesToThePanel) {
  Program program(drive_url("gd-main"));
  ASSERT_TRUE(wait_step("gd-main", "loaded"));
  const auto panel = platform::url::parse(panel_address());
  const std::string panel_path = panel->pathname() + panel->search();
  ASSERT_FALSE(web_origin_requested(panel_path));
  EXPECT_EQ(call("gd-main", "kesta_open_window", {{"url", std::string(kWeb) + "/"}, {"label", "private-guard"}}),
            ok_null());
  EXPECT_TRUE(eventually([&] { return web_origin_requested(panel_path); }, 20s))
      << "the window did not go to the panel address";
}

struct LabelCase {
  std::string name;
  json label;  // absent when null
  std::string cleaned;
};

// Labels are cleaned, and a label is one window: a second open under the cleaned form
// fronts the first. A label matching a granted pattern opens a window that may call
// commands, on itself too.
TEST_F(WindowCommands, LabelsNameOneWindowAndDecideItsRights) {
  Program program(drive_url("lb-main"));
  ASSERT_TRUE(wait_step("lb-main", "loaded"));
  auto main = only_window(program.pid());
  ASSERT_TRUE(main);
  const std::string open = "kesta_open_window";
  const std::string sixty(60, 'x');
  const std::vector<LabelCase> cases = {
      {"blanks and punctuation", "private- a b!c.", "private-abc"},
      {"non-ASCII letters", "\u067E\u0631\u0627\u06CC\u0648\u062A-private-\u00E9_1", "-private-_1"},
      {"sixty letters", "kesta-battle-" + sixty, ("kesta-battle-" + sixty).substr(0, 48)},
      {"punctuation only", "!!! ...", "kesta-game"},
      {"empty", "", "kesta-game"},
      {"null", nullptr, "kesta-game"},
  };
  json expected = json::array({"main"});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string tag = "lb" + std::to_string(i);
    json args{{"url", drive_url(tag)}, {"title", tag}};
    if (!c.label.is_null()) args["label"] = c.label;
    EXPECT_EQ(call("lb-main", open, args), ok_null());
    const bool first = std::find(expected.begin(), expected.end(), c.cleaned) == expected.end();
    if (first) {
      expected.push_back(c.cleaned);
      std::sort(expected.begin(), expected.end());
      EXPECT_TRUE(wait_step(tag, "loaded")) << "no window opened";
    }
    EXPECT_EQ(labels("lb-main"), expected);
    // The cleaned label itself names the same window.
    EXPECT_EQ(call("lb-main", open, {{"url", drive_url(tag + "-again")}, {"label", c.cleaned}}), ok_null());
    EXPECT_EQ(labels("lb-main"), expected);
  }
  std::this_thread::sleep_for(1s);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_FALSE(has_step("lb" + std::to_string(i) + "-again", "loaded"));
  EXPECT_FALSE(has_step("lb4", "loaded")) << "a second kesta-game window";

  // Granted labels: the window may call commands, on itself too.
  EXPECT_EQ(call("lb0", "windows.read_title"), (json{{"ok", true}, {"value", "lb0"}}));
  EXPECT_EQ(call("lb2", "kesta_window_ctl", {{"op", "size"}, {"width", 520}, {"height", 410}}), ok_null());
  EXPECT_TRUE(eventually([&] {
    auto w = titled(program.pid(), "lb2");
    return w && w->geometry.width == 520 && w->geometry.height == 410;
  }));
  // "-private-_1" matches no pattern; neither does the default label.
  EXPECT_EQ(call("lb1", "kesta_window_ctl", {{"op", "close"}}), error(refused("kesta_window_ctl")));
  EXPECT_EQ(call("lb3", "kesta_window_ctl", {{"op", "close"}}), error(refused("kesta_window_ctl")));

  // "main" fronts the main window, from a further window's page as well.
  ASSERT_EQ(call("lb2", "kesta_window_ctl", {{"op", "front"}}), ok_null());
  ASSERT_TRUE(eventually([&] { return !x().window(main->id)->active; }));
  const auto windows_before = x().windows_of(program.pid()).size();
  EXPECT_EQ(call("lb2", open, {{"url", drive_url("main-again")}, {"label", "main"}}), ok_null());
  EXPECT_TRUE(eventually([&] { return x().window(main->id)->active; })) << "the main window was not fronted";
  EXPECT_EQ(x().windows_of(program.pid()).size(), windows_before);
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(has_step("main-again", "loaded"));
}

struct OpenCase {
  std::string name;
  json args;
  std::string error;
};

TEST_F(WindowCommands, FurtherWindowAddressesTitlesAndSizes) {
  Program program(drive_url("ad-main"));
  ASSERT_TRUE(wait_step("ad-main", "loaded"));
  const std::string open = "kesta_open_window";
  const std::string page = "/windowctl/drive.html?tag=refused";
  const std::vector<OpenCase> refusals = {
      {"http on the panel host", {{"url", "http://app.kesta.example" + page}}, kForeign},
      {"the ecosystem domain", {{"url", "https://kesta.example" + page}}, kForeign},
      {"a subdomain of the ecosystem", {{"url", "https://sub.kesta.example" + page}}, kForeign},
      {"another host", {{"url", "https://other.example" + page}}, kForeign},
      {"a host that only begins alike", {{"url", "https://app.kesta.example.other.example" + page}}, kForeign},
      {"a file address", {{"url", "file:///etc/hostname"}}, kForeign},
      {"a data address", {{"url", "data:text/html,<p>x"}}, kForeign},
      {"not an address", {{"url", "app.kesta.example/windowctl"}}, kBadAddress},
      {"empty", {{"url", ""}}, kBadAddress},
      {"no host", {{"url", "https://"}}, kBadAddress},
      {"bad port", {{"url", "https://app.kesta.example:99999/"}}, kBadAddress},
      {"no url", json::object(), missing(open, "url")},
      {"null url", {{"url", nullptr}}, missing(open, "url")},
      {"numeric url", {{"url", 5}}, wrong(open, "url", "a string")},
      {"text width", {{"url", drive_url("refused")}, {"width", "600"}}, wrong(open, "width", "a number")},
      {"array height",
       {{"url", drive_url("refused")}, {"height", json::array({1})}},
       wrong(open, "height", "a number")},
      {"numeric label", {{"url", drive_url("refused")}, {"label", 7}}, wrong(open, "label", "a string")},
      {"boolean title", {{"url", drive_url("refused")}, {"title", false}}, wrong(open, "title", "a string")},
      {"a refused address with a bad title",
       {{"url", "http://other.example/"}, {"title", 1}},
       wrong(open, "title", "a string")},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call("ad-main", open, c.args), error(c.error));
  }
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(labels("ad-main"), json::array({"main"}));
  EXPECT_EQ(x().windows_of(program.pid()).size(), 1u);
  EXPECT_FALSE(has_step("refused", "loaded"));

  struct Opened {
    std::string name;
    json args;
    std::string tag, title;
    int width, height;
    std::string href;  // what the page sees as its address; empty: not checked
  };
  const std::string upper = "HTTPS://APP.Kesta.EXAMPLE/windowctl/drive.html?tag=upper";
  const std::vector<Opened> opened = {
      {"another port of the panel host",
       {{"url", drive_url("port", "https://app.kesta.example:8443")}, {"label", "private-port"}, {"title", "port"}},
       "port",
       "port",
       1280,
       800,
       "https://app.kesta.example:8443/windowctl/drive.html?tag=port"},
      {"scheme and host in capitals",
       {{"url", upper}, {"label", "private-upper"}, {"title", "upper"}},
       "upper",
       "upper",
       1280,
       800,
       "https://app.kesta.example/windowctl/drive.html?tag=upper"},
      {"negative width, no height",
       {{"url", drive_url("narrow")}, {"label", "private-narrow"}, {"width", -50}, {"title", "narrow"}},
       "narrow",
       "narrow",
       480,
       800,
       ""},
      {"sizes beyond the upper bounds and below",
       {{"url", drive_url("wide")}, {"label", "private-wide"}, {"width", 1e6}, {"height", 1}, {"title", "wide"}},
       "wide",
       "wide",
       7680,
       360,
       ""},
      {"within the bounds",
       {{"url", drive_url("mid")}, {"label", "private-mid"}, {"width", 700.9}, {"height", 500}, {"title", "mid"}},
       "mid",
       "mid",
       700,
       500,
       ""},
      {"empty title",
       {{"url", drive_url("untitled")}, {"label", "private-untitled"}, {"title", ""}},
       "untitled",
       "",
       1280,
       800,
       ""},
  };
  for (const auto& o : opened) {
    SCOPED_TRACE(o.name);
    EXPECT_EQ(call("ad-main", open, o.args), ok_null());
    auto loaded = wait_step(o.tag, "loaded");
    ASSERT_TRUE(loaded) << "the page did not load";
    if (!o.href.empty()) {
      EXPECT_EQ((*loaded)["seen"]["href"], o.href);
    }
    EXPECT_EQ((*loaded)["seen"]["panel"], panel_address());
    std::optional<ClientWindow> w;
    EXPECT_TRUE(eventually([&] {
      for (const auto& c : x().windows_of(program.pid())) {
        if (c.title == o.title && c.geometry.width == o.width && c.geometry.height == o.height) w = c;
      }
      return w.has_value();
    })) << "no window titled '"
        << o.title << "' of " << o.width << "x" << o.height;
    // Not maximized, and no minimum size: it can be made as small as the command allows.
    if (w) {
      EXPECT_FALSE(w->maximized);
    }
  }
  EXPECT_EQ(call("narrow", "kesta_window_ctl", {{"op", "size"}, {"width", 1}, {"height", 1}}), ok_null());
  EXPECT_TRUE(eventually([&] {
    auto w = titled(program.pid(), "narrow");
    return w && w->geometry.width == 320 && w->geometry.height == 240;
  }));
}

// ---- kesta_open_app_window ---------------------------------------------------------------

std::vector<pid_t> copies_of(pid_t program) {
  std::vector<pid_t> copies;
  const std::string exe = executable_of(program);
  for (pid_t child : children_of(program)) {
    if (executable_of(child) == exe) copies.push_back(child);
  }
  return copies;
}

TEST_F(WindowCommands, ProgramCopies) {
  Program program(drive_url("cp-main"));
  ASSERT_TRUE(wait_step("cp-main", "loaded"));
  const std::string open = "kesta_open_app_window";
  const std::vector<OpenCase> refusals = {
      {"not an address", {{"url", "nowhere"}}, "bad address"},
      {"empty", {{"url", ""}}, "bad address"},
      {"http on the panel host",
       {{"url", "http://app.kesta.example/windowctl/drive.html?tag=no"}},
       "foreign host refused"},
      {"another host", {{"url", "https://other.example/windowctl/drive.html?tag=no"}}, "foreign host refused"},
      {"the ecosystem domain", {{"url", "https://kesta.example/"}}, "foreign host refused"},
      {"no url", json::object(), missing(open, "url")},
      {"numeric url", {{"url", 1}}, wrong(open, "url", "a string")},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call("cp-main", open, c.args), error(c.error));
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(copies_of(program.pid()).empty());

  // Two calls, two copies; each gets the serialised address as its one argument and opens
  // it in its own main window as its start address.
  const std::vector<std::pair<std::string, std::string>> wanted = {
      {"HTTPS://APP.KESTA.EXAMPLE/windowctl/drive.html?tag=copy1", drive_url("copy1")},
      {drive_url("copy2", "https://app.kesta.example:8443"), drive_url("copy2", "https://app.kesta.example:8443")},
  };
  std::vector<pid_t> seen;
  for (const auto& [given, serialised] : wanted) {
    SCOPED_TRACE(given);
    EXPECT_EQ(call("cp-main", open, {{"url", given}}), ok_null());
    pid_t copy = 0;
    ASSERT_TRUE(eventually([&] {
      for (pid_t p : copies_of(program.pid())) {
        if (std::find(seen.begin(), seen.end(), p) == seen.end()) copy = p;
      }
      return copy != 0;
    })) << "no copy started";
    seen.push_back(copy);
    EXPECT_EQ(command_line(copy), (std::vector<std::string>{executable_of(program.pid()), serialised}));
    const std::string tag = serialised.substr(serialised.find("tag=") + 4);
    auto loaded = wait_step(tag, "loaded");
    ASSERT_TRUE(loaded) << "the copy's page did not load";
    EXPECT_EQ((*loaded)["seen"]["panel"], serialised);   // its own start address
    EXPECT_EQ((*loaded)["seen"]["bootLang"], "string");  // a main window
    EXPECT_TRUE(eventually([&] { return x().windows_of(copy).size() == 1; })) << "the copy has no window";
  }
  EXPECT_EQ(copies_of(program.pid()).size(), 2u);
  // The copies are processes of their own; ending them leaves the program running, and
  // the program does not keep them as zombies.
  for (pid_t copy : seen) ::kill(copy, SIGTERM);
  EXPECT_TRUE(eventually([&] {
    for (pid_t copy : seen) {
      if (std::filesystem::exists("/proc/" + std::to_string(copy))) return false;
    }
    return true;
  })) << "an ended copy was not reaped";
  EXPECT_TRUE(program.running());
  EXPECT_EQ(call("cp-main", "kesta_app_ready"), ok_null());
}

// Opens of one new label made at the same time: one window, never two. Each call either
// built it, found it, or was refused the build because the label was just taken.
TEST_F(WindowCommands, SimultaneousOpensOfOneLabelMakeOneWindow) {
  Program program(drive_url("sim-main"));
  ASSERT_TRUE(wait_step("sim-main", "loaded"));
  json calls = json::array();
  for (int i = 0; i < 6; ++i) {
    calls.push_back(
        {{"cmd", "kesta_open_window"},
         {"args", {{"url", drive_url("sim" + std::to_string(i))}, {"label", "private-sim"}, {"title", "sim"}}}});
  }
  auto answers = run_calls("sim-main", calls, 30s, true);
  ASSERT_TRUE(answers);
  int built = 0;
  for (const auto& a : *answers) {
    if (a == ok_null()) ++built;
    else EXPECT_EQ(a, error("a window with this label already exists"));
  }
  EXPECT_GE(built, 1);
  std::this_thread::sleep_for(1s);
  int loaded = 0;
  for (int i = 0; i < 6; ++i) loaded += has_step("sim" + std::to_string(i), "loaded");
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(labels("sim-main"), json::array({"main", "private-sim"}));
  int titled_sim = 0;
  for (const auto& w : x().windows_of(program.pid())) titled_sim += w.title == "sim";
  EXPECT_EQ(titled_sim, 1);
}

// A program whose executable is gone cannot start a copy: the system's error text, with
// no command prefix.
TEST_F(WindowCommands, ProgramCopyWithoutItsExecutable) {
  const std::filesystem::path moved = std::filesystem::temp_directory_path() / "windowctl-program";
  std::filesystem::copy_file(program_path(), moved, std::filesystem::copy_options::overwrite_existing);
  Program program(drive_url("gone-main"), moved.string());
  ASSERT_TRUE(wait_step("gone-main", "loaded"));
  std::filesystem::remove(moved);
  EXPECT_EQ(call("gone-main", "kesta_open_app_window", {{"url", drive_url("gone-copy")}}),
            error("No such file or directory (os error 2)"));
  for (pid_t child : children_of(program.pid())) {
    const auto argv = command_line(child);
    EXPECT_FALSE(argv.size() == 2 && argv[1] == drive_url("gone-copy")) << "a copy was started";
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(has_step("gone-copy", "loaded"));
}

// Permission requests are granted by the main window's own handler only: a further window
// on the panel host keeps the engine's default and its requests are refused.
TEST_F(WindowCommands, FurtherWindowsGetNoPermissionHandler) {
  const std::string geo = std::string(kWeb) + "/windowctl/geo.html?tag=";
  Program program(drive_url("pm-main"));
  ASSERT_TRUE(wait_step("pm-main", "loaded"));
  EXPECT_EQ(call("pm-main", "kesta_open_window", {{"url", geo + "pm-further"}, {"label", "private-geo"}}), ok_null());
  auto further = wait_step("pm-further", "geo", 20s);
  ASSERT_TRUE(further) << "the further window's page did not answer";
  EXPECT_EQ((*further)["result"], "denied");

  Program main_only(geo + "pm-main-window");
  auto main = wait_step("pm-main-window", "geo", 20s);
  ASSERT_TRUE(main) << "the main window's page did not answer";
  EXPECT_EQ((*main)["result"], "allowed");
}

}  // namespace
}  // namespace windowctl_test
