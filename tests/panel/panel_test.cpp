// The stand-in panel clicked through as a person would: the real program in the sandbox
// (private display with a window manager, unlocked keyring), the stand-in origin with the
// panel's routes on 443, the real speech tool on a null sound device, and pointer clicks
// sent through the X server onto the buttons of the shell's own WebKit window. Each step
// checks the line the page then shows under the button, which the page also reports to
// the origin; the window's size, the further window and the program copy are checked on
// the X server too.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/origin/panel_routes.h"
#include "tests/origin/test_origin.h"
#include "tests/panel/pointer.h"
#include "tests/support/child_process.h"
#include "tests/windowctl/x_probe.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 30s;

struct Shown {
  std::string out;
  std::string text;
};

// The stand-in origin with the panel's routes, and what the pages reported to it.
class Site {
 public:
  Site() {
    test_origin::add_panel_routes(origin_);
    auto started = origin_.start(443);
    error_ = started ? "" : started.error();
  }
  const std::string& error() const { return error_; }

  // Every /panel/log report so far, oldest first.
  std::vector<Shown> reports() const {
    std::vector<Shown> out;
    for (const auto& request : origin_.requests()) {
      if (request.path != "/panel/log") continue;
      Shown shown;
      for (const auto& [name, value] : test_origin::decoded_query(request.query)) {
        if (name == "out") shown.out = value;
        if (name == "shows") shown.text = value;
      }
      out.push_back(std::move(shown));
    }
    return out;
  }

  // The first report from index `from` on for `out` that `match` accepts.
  std::optional<Shown> wait_for(std::size_t from, const std::string& out,
                                const std::function<bool(const std::string&)>& match) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      const auto all = reports();
      for (std::size_t i = from; i < all.size(); ++i) {
        if (all[i].out == out && match(all[i].text)) return all[i];
      }
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(50ms);
    }
  }

  // The latest layout report of a page whose address has `page_part`, once there is one
  // reported from index `from` on.
  std::optional<json> layout(std::size_t from, const std::string& page_part) const {
    auto found = wait_for(from, "layout", [&](const std::string& text) {
      const json layout = json::parse(text, nullptr, false);
      return layout.is_object() && layout.value("page", "").find(page_part) != std::string::npos;
    });
    if (!found) return std::nullopt;
    std::optional<json> latest;
    for (const auto& shown : reports()) {
      if (shown.out != "layout") continue;
      json layout = json::parse(shown.text, nullptr, false);
      if (layout.is_object() && layout.value("page", "").find(page_part) != std::string::npos) latest = layout;
    }
    return latest;
  }

  // What the page showed for `out`, for failure messages.
  std::string shown_for(const std::string& out) const {
    std::string lines;
    for (const auto& shown : reports())
      if (shown.out == out) lines += "  " + shown.text + "\n";
    return lines;
  }

 private:
  test_origin::Origin origin_;
  std::string error_;
};

// The program's children named like it: the program copies it started.
std::vector<pid_t> copies_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text{std::istreambuf_iterator<char>(stat), {}};
    const auto close = text.rfind(')');
    const auto open = text.find('(');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string comm = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && comm == "kesta-vantrel" && state != "Z") found.push_back(std::stoi(name));
  }
  return found;
}

class PanelClickThrough : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("KESTA_TEST_CA"), nullptr) << "runs only inside tests/sandbox/sandbox.sh";
    ASSERT_TRUE(site_.error().empty()) << site_.error();
    ASSERT_TRUE(pointer_.usable()) << "no X server with the test extension";
    probe_.ensure_window_manager();
    // The real speech tool, headless: its daemon plays to ALSA's null device.
    const fs::path home = std::getenv("HOME");
    fs::create_directories(home / ".config" / "speech-dispatcher");
    std::ofstream(home / ".config" / "speech-dispatcher" / "speechd.conf") << "AudioOutputMethod \"alsa\"\n";
    std::ofstream(home / ".asoundrc") << "pcm.!default { type null }\n";
  }

  // The client area of the program's window that shows the page with `page_part`, and the
  // page's layout once the window has that page's size on the screen.
  struct Target {
    windowctl_test::Geometry geometry;
    json layout;
  };
  std::optional<Target> target(pid_t pid, std::size_t from, const std::string& page_part) {
    Target found;
    const bool ready = windowctl_test::eventually(
        [&] {
          auto layout = site_.layout(from, page_part);
          if (!layout) return false;
          for (const auto& window : probe_.windows_of(pid)) {
            if (window.geometry.width == (*layout)["width"] && window.geometry.height == (*layout)["height"]) {
              found = {window.geometry, *layout};
              return true;
            }
          }
          return false;
        },
        kPatience);
    if (!ready) return std::nullopt;
    return found;
  }

  // Clicks a button of the page with `page_part` in the program `pid`'s window.
  void click(pid_t pid, const std::string& page_part, const std::string& button, std::size_t from = 0) {
    auto where = target(pid, from, page_part);
    ASSERT_TRUE(where) << "no window showing " << page_part;
    ASSERT_TRUE(where->layout["buttons"].contains(button)) << where->layout.dump();
    const auto& point = where->layout["buttons"][button];
    pointer_.click(where->geometry.x + point[0].get<int>(), where->geometry.y + point[1].get<int>());
  }

  Site site_;
  panel_test::Pointer pointer_;
  windowctl_test::XProbe probe_;
};

TEST_F(PanelClickThrough, EachButtonShowsWhatTheShellDid) {
  test_support::ChildProcess program({KESTA_PROGRAM},
                                     {.env = test_support::environment_with({{"LANG", "C.UTF-8"},
                                                                             {"LANGUAGE", std::nullopt},
                                                                             {"LC_ALL", std::nullopt},
                                                                             {"KESTA_SHARED_SIGNIN", std::nullopt}})});
  ASSERT_TRUE(program.started());
  const pid_t pid = program.pid();
  const std::string main_page = "/app/vantrel?standalone=1";

  auto is = [](std::string expected) { return [expected](const std::string& text) { return text == expected; }; };
  auto starts = [](std::string prefix) {
    return [prefix](const std::string& text) { return text.starts_with(prefix); };
  };
  const std::string installer_size = std::to_string(test_origin::kStandInInstallerSize);

  struct Step {
    std::string button;
    std::string out;
    std::function<bool(const std::string&)> shows;
    std::string expected;  // for the failure message
  } steps[] = {
      {"ping", "speech-out", is("speech bridge: pong (native speech is there)"), "pong"},
      {"speak", "speech-out", is("speak: null"), "speak: null"},
      {"stop", "speech-out", is("stop: null"), "stop: null"},
      {"signin-state", "signin-out", is("state: signed out"), "signed out"},
      {"signin-mint", "signin-out", is("sign in and share: true"), "shared"},
      {"signin-state", "signin-out", is("state: signed in"), "signed in"},
      {"signin-forget", "signin-out", is("sign out everywhere: true"), "record removed"},
      {"signin-state", "signin-out", is("state: signed out"), "signed out"},
      {"signin-share", "signin-out", is("adopt a ticket: true"), "adopted"},
      {"signin-state", "signin-out", is("state: signed in"), "signed in"},
      {"update-download", "update-out",
       [&](const std::string& text) {
         return text == "downloaded " + installer_size + " bytes to /tmp/kesta-update/kesta-vantrel-standin.deb";
       },
       "downloaded to the update folder"},
      {"update-install", "update-out", is("install refused: installer signature: this build has no signing key"),
       "the shell's refusal"},
      {"window-size", "window-out", is("size: inner size 900 x 600"), "900 x 600"},
      {"window-maximize", "window-out", starts("maximize: inner size "), "maximized"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.button);
    const std::size_t before = site_.reports().size();
    ASSERT_NO_FATAL_FAILURE(click(pid, main_page, step.button));
    EXPECT_TRUE(site_.wait_for(before, step.out, step.shows))
        << step.button << " should show " << step.expected << "; shown:\n"
        << site_.shown_for(step.out);

    if (step.button == "signin-forget") {
      // The window's own sign-out watch sees the new sign-out stamp and shows the panel
      // address afresh: the page loads again.
      EXPECT_TRUE(site_.layout(before, main_page)) << "the page was not shown afresh after the sign-out";
    }
    if (step.button == "update-download") {
      // The progress bar followed the shell's progress events to the end.
      EXPECT_TRUE(site_.wait_for(before, "update-out",
                                 is("progress: " + installer_size + " of " + installer_size + " bytes, 100 %")))
          << site_.shown_for("update-out");
    }
    if (step.button == "window-size") {
      // 900 x 600 on the screen, centred on it.
      const bool placed = windowctl_test::eventually([&] {
        auto windows = probe_.windows_of(pid);
        if (windows.size() != 1) return false;
        const auto& g = windows[0].geometry;
        const auto screen = probe_.screen();
        return g.width == 900 && g.height == 600 && std::abs(g.x + g.width / 2 - screen.width / 2) <= 10 &&
               std::abs(g.y + g.height / 2 - screen.height / 2) <= 40;
      });
      EXPECT_TRUE(placed);
    }
    if (step.button == "window-maximize") {
      EXPECT_TRUE(windowctl_test::eventually([&] {
        auto windows = probe_.windows_of(pid);
        return windows.size() == 1 && windows[0].maximized;
      }));
    }
  }

  // A further window of the same program, on the panel host, closed from its own page.
  {
    const std::size_t before = site_.reports().size();
    ASSERT_NO_FATAL_FAILURE(click(pid, main_page, "open-window"));
    EXPECT_TRUE(site_.wait_for(before, "open-out", is("further window: null"))) << site_.shown_for("open-out");
    EXPECT_TRUE(windowctl_test::eventually([&] { return probe_.windows_of(pid).size() == 2; }, kPatience));
    ASSERT_NO_FATAL_FAILURE(click(pid, "further=1", "window-close", before));
    EXPECT_TRUE(windowctl_test::eventually([&] { return probe_.windows_of(pid).size() == 1; }, kPatience));
  }

  // A program copy: another process of the program, which ends when its window is closed.
  {
    const std::size_t before = site_.reports().size();
    ASSERT_NO_FATAL_FAILURE(click(pid, main_page, "open-copy"));
    EXPECT_TRUE(site_.wait_for(before, "open-out", is("program copy: null"))) << site_.shown_for("open-out");
    std::vector<pid_t> copies;
    EXPECT_TRUE(windowctl_test::eventually([&] { return (copies = copies_of(pid)).size() == 1; }, kPatience));
    ASSERT_EQ(copies.size(), 1u);
    ASSERT_NO_FATAL_FAILURE(click(copies[0], "copy=1", "window-close", before));
    EXPECT_TRUE(windowctl_test::eventually([&] { return copies_of(pid).empty(); }, kPatience));
  }

  // The launcher page at the root: the launcher guard brings the window back.
  {
    const std::size_t before = site_.reports().size();
    ASSERT_NO_FATAL_FAILURE(click(pid, main_page, "guard-go"));
    EXPECT_TRUE(
        site_.wait_for(before, "guard-out", is("the launcher guard brought this window back from / (bounce 1)")))
        << site_.shown_for("guard-out");
  }

  // Sign out here: the shell clears the window's data and shows the panel address again.
  {
    const std::size_t before = site_.reports().size();
    ASSERT_NO_FATAL_FAILURE(click(pid, main_page, "signin-forget-here"));
    EXPECT_TRUE(site_.wait_for(before, "signin-out",
                               is("signed out here: the window is back on the panel address, its cookies cleared")))
        << site_.shown_for("signin-out");
  }
}

}  // namespace
