// The speech bridge in a window whose label the permission tables refuse. This test holds
// the framework with the program's real context, dispatcher and page script itself, not
// through kesta_open_window: a further window labelled "kesta-game" next to a "main"
// window on the same page, which shows that the same setting answers where the label is
// admitted.
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "config/app_context.h"
#include "page-scripts/page_script.h"
#include "platform/webview/application.h"
#include "src/main/invoke_handler.h"
#include "tests/page-scripts/harness.h"

namespace pagescript_test {
namespace {

namespace wv = platform::webview;

constexpr const char* kPanel = "https://app.kesta.example/app/vantrel?standalone=1";

// A further window's init script: the panel address, then the page script.
std::string further_init_script() {
  return std::string("window.__KQ_PANEL_URL=\"") + kPanel + "\";\n" + std::string(kesta::page_script());
}

std::string page_for(const std::string& window, const std::string& name) {
  return "https://app.kesta.example/speech/bridge.html?case=" + name + "&window=" + window;
}

TEST(TtsBridgeRefusedLabel, NeverAnswersInAWindowWhoseLabelIsRefused) {
  Site site;
  ASSERT_TRUE(site.started()) << site.error();
  site.serve("/speech/bridge.html", "bridge.html");
  SpeechToolStandIn tool;
  // The speech commands run in this process: they find the stand-in here.
  setenv("PATH", tool.path().c_str(), 1);

  struct Run {
    const Site& site;
    std::optional<wv::AppHandle> app;
    int ticks = 0;
    bool timed_out = false;
  };
  auto run = std::make_shared<Run>(Run{site, std::nullopt});

  auto setup = [run](wv::AppHandle& app) -> std::expected<void, std::string> {
    run->app = app;
    for (const auto& [label, name] : {std::pair{"kesta-game", "silent"}, std::pair{"main", "pings"}}) {
      wv::WindowAttributes a;
      a.label = label;
      a.title = label;
      a.page = wv::RemotePage{page_for(label, name)};
      a.init_script = further_init_script();
      if (auto built = app.build_window(std::move(a)); !built) return std::unexpected(built.error());
    }
    g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
          auto* r = static_cast<Run*>(data);
          int done = 0;
          for (const Report& report : r->site.reports()) {
            if (matches(report, {{"page", "bridge"}, {"step", "done"}})) ++done;
          }
          if (done >= 2 || ++r->ticks > 1200) {
            r->timed_out = done < 2;
            r->app->request_exit(0);
            return G_SOURCE_REMOVE;
          }
          return G_SOURCE_CONTINUE;
        },
        run.get());
    return {};
  };

  auto app = wv::Application::build(kesta::build_app_context(), kesta::invoke_handler, setup);
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ((*app)->run(), 0);
  ASSERT_FALSE(run->timed_out) << site.request_log();

  auto game = site.wait_for_page("bridge", {{"step", "done"}, {"case", "silent"}});
  ASSERT_TRUE(game);
  EXPECT_EQ(game->at("installed"), "true");
  EXPECT_EQ(game->at("native"), "error:Command tts_available not allowed by ACL");
  EXPECT_EQ(game->at("total"), "0");
  EXPECT_TRUE(tool.calls().empty());

  auto main = site.wait_for_page("bridge", {{"step", "done"}, {"case", "pings"}});
  ASSERT_TRUE(main);
  EXPECT_EQ(main->at("native"), "ok:true");
  EXPECT_EQ(main->at("total"), "2");
}

}  // namespace
}  // namespace pagescript_test
