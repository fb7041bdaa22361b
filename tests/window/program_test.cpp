// The real program, started as a user starts it, inside the sandbox: a private display
// with a window manager, and the stand-in web origin on 127.0.0.1:443.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
// After GoogleTest: the X headers define macros such as None.
#include <gdk/gdkx.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "config/app_context.h"
#include "config/build_settings.h"
#include "tests/support/percent_encode.h"
#include "tests/window/program_harness.h"

using namespace std::chrono_literals;
using window_test::Child;
using window_test::EnvChanges;

namespace {

constexpr const char* kProgram = WINDOW_PROGRAM;
constexpr const char* kPanelHost = "app.kesta.example";
constexpr const char* kPanelPath = "/app/vantrel";
// Compared as one whole string with the query that arrived, so the order of the parameters matters
// as well as their values.
constexpr const char* kPanelQuery = "standalone=1&sv=1.0.0.13";

// Both origins live from SetUpTestSuite to TearDownTestSuite. GoogleTest runs that pair for each
// test suite, so every fixture derived from ProgramTest gets new origins on the same two ports.
test_origin::Origin* origin = nullptr;
// The panel host on another port, for start addresses and pages with a port of their own.
constexpr std::uint16_t kSecondPort = 8443;
test_origin::Origin* second_origin = nullptr;

// Each origin keeps its own list of requests, so a test must wait on the one that serves the
// page's port. A port other than kSecondPort means the first origin.
test_origin::Origin& origin_on(std::uint16_t port) { return port == kSecondPort ? *second_origin : *origin; }

// Shared base of the fixtures here: it runs the two origins for a suite, empties their request
// lists before each test and looks up page reports. A test starts its own Child, which ends with
// the test's scope, while the window manager and sound server stay up across suites.
class ProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    origin = new test_origin::Origin();
    // Pages report through the query of this request, so the answer needs no body: 204 means
    // success without content. The tests read the report from the origin's recorded requests.
    origin->route("/window/report", [](const test_origin::Request&) {
      test_origin::Response r;
      r.status = 204;
      return r;
    });
    auto started = origin->start(443);
    ASSERT_TRUE(started.has_value()) << started.error();
    second_origin = new test_origin::Origin();
    second_origin->route("/window/report", [](const test_origin::Request&) {
      test_origin::Response r;
      r.status = 204;
      return r;
    });
    auto second_started = second_origin->start(kSecondPort);
    ASSERT_TRUE(second_started.has_value()) << second_started.error();
    window_test::ensure_window_manager();
    window_test::ensure_audio_source();
  }
  static void TearDownTestSuite() {
    delete origin;
    origin = nullptr;
    delete second_origin;
    second_origin = nullptr;
  }
  // Without this, a report left by an earlier test in the suite could satisfy the next test's wait
  // before its own program had loaded anything.
  void SetUp() override {
    origin->clear_requests();
    second_origin->clear_requests();
  }

  // Looks at the first origin only; reports from pages on kSecondPort are not found here. A
  // request without a "from" parameter counts as having an empty one, because operator[] on the
  // decoded map supplies an empty string.
  static std::vector<test_origin::Request> reports(std::string_view from) {
    std::vector<test_origin::Request> found;
    for (auto& r : origin->requests()) {
      if (r.path == "/window/report" && window_test::query_params(r.query)["from"] == from) found.push_back(r);
    }
    return found;
  }
  static std::vector<test_origin::Request> wait_reports(std::string_view from, std::size_t count) {
    // At most 300 rounds of 100 ms, about 30 seconds. The result may hold more than `count`
    // reports, or fewer when time runs out, so callers check the size themselves.
    for (int i = 0; i < 300; ++i) {
      auto found = reports(from);
      if (found.size() >= count) return found;
      std::this_thread::sleep_for(100ms);
    }
    return reports(from);
  }
};

// --- which page the main window loads --------------------------------------------------

struct StartCase {
  // Becomes the last part of the test's name, where GoogleTest allows letters, digits and
  // underscores only; names must also differ within the suite.
  const char* name;
  std::vector<std::string> arguments;
  bool accepted;             // the first argument is the start address; otherwise the panel address
  std::uint16_t port = 443;  // where the accepted address is served
};

class StartAddressTest : public ProgramTest, public ::testing::WithParamInterface<StartCase> {};

// The two outcomes are seen in different ways. An accepted address shows itself by the "top"
// report of the page it names, a refused one by the request for the panel address with exactly the
// expected host and query.
TEST_P(StartAddressTest, LoadsTheChosenAddress) {
  const StartCase& c = GetParam();
  Child program(kProgram, c.arguments, window_test::program_env());
  ASSERT_GT(program.pid(), 0);
  if (c.accepted) {
    auto report = window_test::wait_for_report(origin_on(c.port), "top");
    ASSERT_TRUE(report) << "the accepted address was not loaded";
    // The page sees the argument character for character, not the parser's form.
    EXPECT_EQ(window_test::query_params(report->query)["panel"], c.arguments.front());
  } else {
    auto panel = origin->wait_for_request([](const test_origin::Request& r) { return r.path == kPanelPath; }, 30s);
    ASSERT_TRUE(panel) << "the panel address was not loaded";
    EXPECT_EQ(panel->host, kPanelHost);
    EXPECT_EQ(panel->query, kPanelQuery);
    // Checked after the panel request has arrived, so the program has already made its choice by
    // then. The refused page addresses in the cases all have this path, which makes one comparison
    // enough.
    for (auto& r : origin->requests()) EXPECT_NE(r.path, "/window/globals.html") << "the argument was loaded";
  }
}

// Most refused cases differ from an accepted address in one respect, such as the scheme, the host
// or a byte that is not UTF-8. The last case puts a good address second: it would be accepted in
// first place, yet the panel address must load.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartAddressTest,
    ::testing::Values(
        StartCase{"no_argument", {}, false},
        StartCase{"panel_host_kept_as_typed", {"https://APP.Kesta.Example/window/globals.html?k=V#Frag"}, true},
        StartCase{"panel_host_with_port_443", {"https://app.kesta.example:443/window/globals.html?x"}, true},
        // The host is compared without the port.
        StartCase{"panel_host_with_another_port",
                  {"https://app.kesta.example:8443/window/globals.html?p"},
                  true,
                  kSecondPort},
        StartCase{"http_on_panel_host", {"http://app.kesta.example/window/globals.html"}, false},
        StartCase{"foreign_host", {"https://foreign.example/window/globals.html"}, false},
        StartCase{"subdomain_of_the_ecosystem", {"https://www.kesta.example/window/globals.html"}, false},
        StartCase{"not_an_address", {"--kesta-signin-state=1"}, false},
        StartCase{"not_utf8", {"https://app.kesta.example/window/globals.html?\xff"}, false},
        StartCase{
            "only_the_first_argument_counts", {"nonsense", "https://app.kesta.example/window/globals.html"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the WebKit variables ----------------------------------------------------------------

struct EnvCase {
  // For the two given values, std::nullopt means the variable is absent when the program starts,
  // which is different from a variable set to an empty string.
  const char* name;
  std::optional<std::string> dmabuf, compositing;  // as given to the program
  std::string want_dmabuf, want_compositing;       // as the web process inherits them
};

class WebKitEnvTest : public ProgramTest, public ::testing::WithParamInterface<EnvCase> {};

// The program's own /proc entry shows the environment it was started with, not later changes made
// with setenv. The variables are therefore read from a helper process, which receives them when it
// is started.
TEST_P(WebKitEnvTest, SetOnlyWhenAbsent) {
  const EnvCase& c = GetParam();
  Child program(kProgram, {},
                window_test::program_env({{"WEBKIT_DISABLE_DMABUF_RENDERER", c.dmabuf},
                                          {"WEBKIT_DISABLE_COMPOSITING_MODE", c.compositing}}));
  // The engine's helper processes inherit the program's environment as it was set. A child
  // caught between fork and exec still shows the environment the program was started with,
  // so only children that run another executable count.
  const std::string own_executable = test_support::executable_of(program.pid());
  std::map<std::string, std::string> env;
  // Helpers appear some time after the program starts, so the children are listed again every 100
  // ms, for about 20 seconds at most. The loop ends as soon as one of them shows either variable.
  for (int i = 0; i < 200 && env.empty(); ++i) {
    for (pid_t child : window_test::child_processes(program.pid())) {
      const std::string executable = test_support::executable_of(child);
      // An empty result gives nothing to compare, so that child is passed over in this round and
      // may be picked up in the next.
      if (executable.empty() || executable == own_executable) continue;
      auto vars = window_test::process_environment(child);
      if (vars.contains("WEBKIT_DISABLE_DMABUF_RENDERER") || vars.contains("WEBKIT_DISABLE_COMPOSITING_MODE")) {
        env = vars;
      }
    }
    if (env.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_FALSE(env.empty()) << "no helper process with the variables";
  EXPECT_EQ(env["WEBKIT_DISABLE_DMABUF_RENDERER"], c.want_dmabuf);
  EXPECT_EQ(env["WEBKIT_DISABLE_COMPOSITING_MODE"], c.want_compositing);
}

// Each variable is decided on its own. In "zero_kept" the compositing variable is given as "0" and
// stays "0", while the absent dmabuf variable becomes "1".
INSTANTIATE_TEST_SUITE_P(Cases, WebKitEnvTest,
                         ::testing::Values(EnvCase{"both_absent", std::nullopt, std::nullopt, "1", "1"},
                                           EnvCase{"empty_kept", "", std::nullopt, "", "1"},
                                           EnvCase{"zero_kept", std::nullopt, "0", "1", "0"},
                                           EnvCase{"both_set", "0", "", "0", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the init script's globals -----------------------------------------------------------

struct GlobalsCase {
  // One start address with one environment. The address serves twice, as the program's argument
  // and as the value the page must find in its panel global.
  const char* name;
  std::string start;
  EnvChanges env;
  std::string want_lang;
};

class InitScriptTest : public ProgramTest, public ::testing::WithParamInterface<GlobalsCase> {};

// One page load covers both sides of the rule: the top frame reports the globals' types and
// values, and the frames inside it report that the same names are undefined there.
TEST_P(InitScriptTest, GlobalsInTheTopFrameOnly) {
  const GlobalsCase& c = GetParam();
  Child program(kProgram, {c.start}, window_test::program_env(c.env));
  auto top = window_test::wait_for_report(*origin, "top");
  ASSERT_TRUE(top);
  auto params = window_test::query_params(top->query);
  EXPECT_EQ(params["panel_type"], "string");
  EXPECT_EQ(params["panel"], c.start);
  EXPECT_EQ(params["lang_type"], "string");
  EXPECT_EQ(params["lang"], c.want_lang);

  // A same-origin frame and a cross-origin frame: neither gets the globals.
  auto frames = wait_reports("frame", 2);
  ASSERT_EQ(frames.size(), 2u);
  // Two reports alone could both come from one frame. Comparing the set of hosts shows that one
  // came from the panel host and one from the foreign host.
  std::set<std::string> hosts;
  for (auto& f : frames) {
    auto p = window_test::query_params(f.query);
    hosts.insert(f.host);
    EXPECT_EQ(p["panel_type"], "undefined") << f.host;
    EXPECT_EQ(p["lang_type"], "undefined") << f.host;
  }
  EXPECT_EQ(hosts, (std::set<std::string>{"app.kesta.example", "foreign.example"}));
}

// The first address holds a double quote, a backslash and apostrophes, characters that would end
// or change a script string if they were inserted unescaped. Its LANG of fa_IR.UTF-8 must reach
// the page as the bare language "fa".
INSTANTIATE_TEST_SUITE_P(
    Cases, InitScriptTest,
    ::testing::Values(GlobalsCase{"quote_and_backslash_persian",
                                  "https://app.kesta.example/window/globals.html?q=a\"b\\c&r='x'",
                                  {{"LANG", "fa_IR.UTF-8"}},
                                  "fa"},
                      GlobalsCase{
                          "no_locale", "https://app.kesta.example/window/globals.html", {{"LANG", std::nullopt}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- permission requests -----------------------------------------------------------------

struct PermissionCase {
  // One page address and the decision expected for it. The page that asks need not be the page
  // that was opened, which is why the expected host is stored apart from the start address.
  const char* name;
  std::string start;
  std::string want_host;     // where the page asked from
  std::string want_result;   // as the page saw it
  std::uint16_t port = 443;  // where the asking page is served
};

class PermissionTest : public ProgramTest, public ::testing::WithParamInterface<PermissionCase> {};

// The permission report is sent by the page that asked, so its Host header tells where the
// question came from and its query tells the answer the page received.
TEST_P(PermissionTest, HostRule) {
  const PermissionCase& c = GetParam();
  Child program(kProgram, {c.start}, window_test::program_env());
  auto report = window_test::wait_for_report(origin_on(c.port), "permission");
  ASSERT_TRUE(report);
  auto p = window_test::query_params(report->query);
  // Confirms that the navigation happened. In the "after_leaving" cases a denial proves the host
  // rule only if other.example was really the page asking.
  EXPECT_EQ(report->host, c.want_host);
  EXPECT_EQ(p["result"], c.want_result);
}

// In the last two cases the second address travels inside the query of the first, so it is
// percent-encoded to remain a single parameter value. The program starts on port 443 and the
// question comes from 8443, hence kSecondPort for the wait.
INSTANTIATE_TEST_SUITE_P(
    Cases, PermissionTest,
    ::testing::Values(
        PermissionCase{"microphone_from_panel_host", "https://app.kesta.example/window/permission.html?kind=microphone",
                       "app.kesta.example", "allowed"},
        PermissionCase{"geolocation_from_panel_host",
                       "https://app.kesta.example/window/permission.html?kind=geolocation", "app.kesta.example",
                       "allowed"},
        PermissionCase{"notification_denied", "https://app.kesta.example/window/permission.html?kind=notification",
                       "app.kesta.example", "denied"},
        PermissionCase{"microphone_after_leaving_the_host",
                       "https://app.kesta.example/window/leave.html?kind=microphone", "other.example", "denied"},
        PermissionCase{"geolocation_after_leaving_the_host",
                       "https://app.kesta.example/window/leave.html?kind=geolocation", "other.example", "denied"},
        // The hosts are compared without the port: the panel host on another port is the
        // panel host. (Over http the engine itself refuses both kinds, for want of a
        // secure context, before the shell is asked.)
        PermissionCase{"microphone_from_the_panel_host_on_another_port",
                       "https://app.kesta.example/window/leave.html?kind=microphone&to=" +
                           test_support::percent_encode("https://app.kesta.example:8443/window/permission.html"),
                       "app.kesta.example", "allowed", kSecondPort},
        PermissionCase{"geolocation_from_the_panel_host_on_another_port",
                       "https://app.kesta.example/window/leave.html?kind=geolocation&to=" +
                           test_support::percent_encode("https://app.kesta.example:8443/window/permission.html"),
                       "app.kesta.example", "allowed", kSecondPort}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the window as the desktop sees it ----------------------------------------------------

std::string xprop(unsigned long xid, const std::string& what) {
  // `what` is placed in the shell command unquoted, so it can carry several arguments, as in
  // "-notype 32c _NET_WM_ICON". The UTF-8 locale lets xprop print a title beyond ASCII as text
  // that can be compared.
  return window_test::run_capture("LC_ALL=C.UTF-8 xprop -id " + std::to_string(xid) + " " + what + " 2>/dev/null");
}

// The environment changes go on top of program_env's defaults, so an empty set leaves LANG at
// C.UTF-8.
struct TitleCase {
  const char* name;
  EnvChanges env;
  std::string want_title;
};

class WindowStateTest : public ProgramTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(WindowStateTest, MaximizedWithTheTitle) {
  const TitleCase& c = GetParam();
  Child program(kProgram, {}, window_test::program_env(c.env));
  auto xid = window_test::find_client_window(program.pid());
  ASSERT_TRUE(xid) << "no window of the program";
  std::string state;
  // The window can be listed before the window manager has maximized it, so the state is read
  // again every 100 ms, up to 100 times. The loop watches the horizontal flag; both flags are then
  // checked in the last reply.
  for (int i = 0; i < 100; ++i) {
    state = xprop(*xid, "_NET_WM_STATE");
    if (state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(state.find("_NET_WM_STATE_MAXIMIZED_VERT"), std::string::npos) << state;
  EXPECT_NE(state.find("_NET_WM_STATE_MAXIMIZED_HORZ"), std::string::npos) << state;
  // The quotes are part of the search text, so the whole title must match: = "Vantrel" is not
  // found in = "Vantrel 2".
  EXPECT_NE(xprop(*xid, "_NET_WM_NAME").find("= \"" + c.want_title + "\""), std::string::npos);
  EXPECT_NE(xprop(*xid, "WM_NORMAL_HINTS").find("minimum size: 480 by 360"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowStateTest,
                         ::testing::Values(TitleCase{"english", {}, "Vantrel"},
                                           TitleCase{
                                               "persian", {{"LANG", "fa_IR.UTF-8"}}, "\u0648\u0646\u062a\u0631\u0644"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The desktop finds the program's entry and icon by this name: the entry's StartupWMClass
// is the application id, and so must both halves of WM_CLASS be.
TEST_F(ProgramTest, WindowClassIsTheApplicationId) {
  Child program(kProgram, {}, window_test::program_env());
  auto xid = window_test::find_client_window(program.pid());
  ASSERT_TRUE(xid) << "no window of the program";
  const std::string id(kesta::build::kIdentifier);
  // xprop prints WM_CLASS as two quoted strings, the instance name and then the class name.
  // Searching for both in one piece fails if either differs from the id.
  EXPECT_NE(xprop(*xid, "WM_CLASS").find("= \"" + id + "\", \"" + id + "\""), std::string::npos)
      << xprop(*xid, "WM_CLASS");
}

// Pixels of the window as the X server holds them.
GdkPixbuf* grab_window(unsigned long xid) {
  // A static initializer, so GDK connects to the display on the first call only and later calls
  // reuse the outcome. The caller owns the returned pixbuf and must unref it; a null result means
  // no picture could be taken.
  static bool ready = gdk_init_check(nullptr, nullptr);
  if (!ready) return nullptr;
  // The window belongs to another process, so GDK needs a wrapper made from its X id. The result
  // is null when no such window exists any more.
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), xid);
  if (!window) return nullptr;
  GdkPixbuf* pixels =
      gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
  g_object_unref(window);
  return pixels;
}

// The share of pixels within a small distance of the colour.
double share_of_colour(GdkPixbuf* pixels, int r, int g, int b) {
  int width = gdk_pixbuf_get_width(pixels), height = gdk_pixbuf_get_height(pixels);
  // Rows may be padded, so a row starts at y * stride and not at y * width * channels. The channel
  // count is 3 or 4 depending on alpha, and only the first three are compared.
  int stride = gdk_pixbuf_get_rowstride(pixels), channels = gdk_pixbuf_get_n_channels(pixels);
  const guchar* data = gdk_pixbuf_read_pixels(pixels);
  long match = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = data + y * stride + x * channels;
      // Each channel may be off by up to 8 on its own: for a wanted 0x1f (31), values from 23 to
      // 39 match.
      if (std::abs(p[0] - r) <= 8 && std::abs(p[1] - g) <= 8 && std::abs(p[2] - b) <= 8) ++match;
    }
  }
  // An empty picture gives 0.0 instead of a division by zero. With 90 matches in a 10 by 10
  // picture the result is 0.9.
  return width > 0 && height > 0 ? static_cast<double>(match) / (double(width) * height) : 0.0;
}

TEST_F(ProgramTest, ScreenshotShowsThePageAndTheProductIcon) {
  Child program(kProgram, {"https://app.kesta.example/window/paint.html"}, window_test::program_env());
  ASSERT_TRUE(window_test::wait_for_report(*origin, "paint"));
  auto xid = window_test::find_client_window(program.pid());
  ASSERT_TRUE(xid);
  double share = 0;
  // The page's report can arrive before its pixels are on the screen. Up to 50 grabs are made,
  // each after a 100 ms pause, until nine tenths of the window has the page's colour.
  for (int i = 0; i < 50 && share < 0.9; ++i) {
    std::this_thread::sleep_for(100ms);
    if (GdkPixbuf* shot = grab_window(*xid)) {
      share = share_of_colour(shot, 0x1f, 0x6f, 0xeb);
      // Each grab overwrites the file, so after a failure it holds the last picture that was
      // taken.
      gdk_pixbuf_save(shot, WINDOW_ARTIFACT_DIR "/window_screenshot.png", "png", nullptr, nullptr);
      g_object_unref(shot);
    }
  }
  EXPECT_GE(share, 0.9) << "the window does not show the page; see " WINDOW_ARTIFACT_DIR "/window_screenshot.png";

  // _NET_WM_ICON: width, height, then one ARGB cardinal per pixel.
  std::string icon = xprop(*xid, "-notype 32c _NET_WM_ICON");
  // A property that is not set makes xprop answer without an equals sign, so this search also
  // tells whether there is an icon at all.
  auto eq = icon.find('=');
  ASSERT_NE(eq, std::string::npos) << "the window carries no icon";
  std::vector<unsigned long> values;
  std::stringstream numbers(icon.substr(eq + 1));
  std::string number;
  while (std::getline(numbers, number, ',')) values.push_back(std::stoul(number));
  auto product = kesta::build_app_context().default_icon;
  // The property can hold several images in a row, so an exact count also means that there is just
  // one. A 2 by 2 icon would need 2 + 4 = 6 values. The loop below indexes by the product icon's
  // size and relies on this check.
  ASSERT_EQ(values.size(), 2 + std::size_t{product.width} * product.height);
  EXPECT_EQ(values[0], product.width);
  EXPECT_EQ(values[1], product.height);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < std::size_t{product.width} * product.height; ++i) {
    const auto* px = &product.rgba[i * 4];
    // Packs the four RGBA bytes in the property's order, alpha highest. Red 0x1f, green 0x6f, blue
    // 0xeb and alpha 0xff give 0xff1f6feb.
    unsigned long argb = (static_cast<unsigned long>(px[3]) << 24) | (static_cast<unsigned long>(px[0]) << 16) |
                         (static_cast<unsigned long>(px[1]) << 8) | px[2];
    // A fully transparent pixel carries no colour worth comparing, only its alpha.
    bool same = px[3] == 0 ? (values[2 + i] >> 24) == 0 : values[2 + i] == argb;
    if (!same) ++differing;
  }
  EXPECT_EQ(differing, 0u) << "the window icon is not the product icon";
}

// This address is neither loaded nor replaced by the panel address. Either of those would send a
// request to the origin, so the test waits for any request at all and expects none.
TEST_F(ProgramTest, UpperCaseSchemeLoadsTheBuiltInPage) {
  Child program(kProgram, {"HTTPS://app.kesta.example/window/paint.html"}, window_test::program_env());
  auto xid = window_test::find_client_window(program.pid());
  ASSERT_TRUE(xid);
  // The built-in page is an empty document: nothing reaches the web origin, the window is blank.
  auto any = origin->wait_for_request([](const test_origin::Request&) { return true; }, 3s);
  // The streamed message is evaluated only when the expectation fails, that is when `any` holds a
  // request, so reading through it is valid there.
  EXPECT_FALSE(any) << "the window loaded " << any->host << any->path;
  GdkPixbuf* shot = grab_window(*xid);
  ASSERT_TRUE(shot);
  EXPECT_GE(share_of_colour(shot, 0xff, 0xff, 0xff), 0.9);
  // Silence at the origin and a white window could also be left by a program that was about to
  // quit, so it must still be running.
  EXPECT_TRUE(program.running());
  g_object_unref(shot);
}

}  // namespace
