// The framework with this program's real context and dispatcher, holding windows that the
// test sets up itself rather than through the program's commands: further labels, and the
// built-in page (local context).
// Each window's page reports its answers to the stand-in origin.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "platform/webview/application.h"
#include "src/main/gates.h"
#include "src/main/invoke_handler.h"
#include "src/signin/own_page.h"
#include "tests/pagecalls/harness.h"

namespace pagecalls_test {
namespace {

namespace wv = platform::webview;
using nlohmann::json;

const std::string kWeb = "https://app.kesta.example";

std::string refused(const std::string& command) { return "Command " + command + " not allowed by ACL"; }

// The built-in page of this test: runs its calls and reports to the web origin.
constexpr char kLocalPage[] = R"(<!doctype html><html><body><script>
(async function () {
  const api = window.__KESTA_SHELL__;
  const results = [];
  for (const cmd of ["application.read_name", "kesta_app_ready", "kesta_gate_open"]) {
    try { results.push({cmd, ok: true, value: await api.invoke(cmd, {})}); }
    catch (e) { results.push({cmd, ok: false, error: e}); }
  }
  await fetch("https://app.kesta.example/pagecalls/report", {method: "POST", mode: "no-cors",
      body: JSON.stringify({tag: "local", page: String(location.origin), results})});
})();
</script></body></html>)";

struct Expect {
  std::string cmd;
  bool ok;
  json value;
};

struct WindowCase {
  std::string label;
  std::vector<Expect> calls;
};

TEST(Framework, WindowLabelsLocalPagesAndTheOwnPage) {
  origins();
  clear_reports();
  const std::string ready = "ready: not the application's own page";
  const std::string gate = "gate: not the application's own page";
  // The default label of a further window may call nothing: every granted name is refused.
  std::vector<Expect> every_grant_refused;
  for (const auto& [command, entries] : kesta::build_app_context().acl.grants) {
    every_grant_refused.push_back({command, false, refused(command)});
  }
  ASSERT_EQ(every_grant_refused.size(), 112u);
  std::sort(every_grant_refused.begin(), every_grant_refused.end(),
            [](const Expect& a, const Expect& b) { return a.cmd < b.cmd; });
  const std::vector<WindowCase> cases = {
      {"kesta-game", every_grant_refused},
      {"Main",
       {{"application.read_name", false, refused("application.read_name")},
        {"kesta_app_ready", false, refused("kesta_app_ready")}}},
      {"kesta-battle-", {{"application.read_name", true, "Kesta-vantrel"}, {"kesta_app_ready", false, ready}}},
      {"private-", {{"application.read_name", true, "Kesta-vantrel"}, {"kesta_app_ready", false, ready}}},
      {"kesta-battle-7", {{"windows.read_title", true, "kesta-battle-7"}, {"kesta_gate_open", false, gate}}},
      // A further window on the panel host is still not the own page.
      {"private-x", {{"kesta_gate_show", false, gate}, {"kesta_app_ready", false, ready}}},
  };

  wv::AppContext context = kesta::build_app_context();
  context.assets["/pagecalls-local.html"] =
      wv::Asset{"text/html", std::span(reinterpret_cast<const std::uint8_t*>(kLocalPage), sizeof kLocalPage - 1)};

  struct Observed {
    std::optional<bool> own_on_other_port, own_on_subdomain;
    std::optional<std::string> gate_on_other_port;
    std::string failure;
  };
  auto observed = std::make_shared<Observed>();

  auto setup = [&cases, observed](wv::AppHandle& app) -> std::expected<void, std::string> {
    for (const auto& c : cases) {
      json calls = json::array();
      for (const auto& e : c.calls) calls.push_back({{"cmd", e.cmd}, {"args", json::object()}});
      wv::WindowAttributes a;
      a.label = c.label;
      a.title = c.label;
      a.page = wv::RemotePage{run_url(kWeb, c.label, calls)};
      if (auto built = app.build_window(std::move(a)); !built) return std::unexpected(built.error());
    }
    wv::WindowAttributes main;
    main.label = "main";
    main.page = wv::LocalPage{"/pagecalls-local.html"};
    auto main_window = app.build_window(std::move(main));
    if (!main_window) return std::unexpected(main_window.error());

    // Then the main window goes to another port of the panel host, then to another host,
    // and the own-page test is asked each time its page has reported.
    struct Steps {
      wv::AppHandle app;
      wv::Window main;
      std::shared_ptr<Observed> observed;
      int step = 0;
      int ticks = 0;
    };
    auto* steps = new Steps{app, *main_window, observed};
    g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
          auto* s = static_cast<Steps*>(data);
          auto has = [](const char* tag) {
            for (const auto& r : reports()) {
              if (r.value("tag", "") == tag) return true;
            }
            return false;
          };
          const json one_call = json::array({{{"cmd", "application.read_name"}}});
          if (++s->ticks > 1200) {
            s->observed->failure = "timed out at step " + std::to_string(s->step);
            s->app.request_exit(0);
            delete s;
            return G_SOURCE_REMOVE;
          }
          if (s->step == 0 && has("local")) {
            (void)s->main.navigate(run_url(kWeb + ":" + std::to_string(kSecondPort), "main-other-port", one_call));
            s->step = 1;
          } else if (s->step == 1 && has("main-other-port")) {
            s->observed->own_on_other_port = kesta::is_own_page(s->main);
            auto gate = kesta::kesta_gate_show(s->main);
            s->observed->gate_on_other_port = gate ? gate->dump() : gate.error();
            (void)s->main.navigate(run_url("https://deep.sub.kesta.example", "main-subdomain", one_call));
            s->step = 2;
          } else if (s->step == 2 && has("main-subdomain")) {
            s->observed->own_on_subdomain = kesta::is_own_page(s->main);
            s->step = 3;
          } else if (s->step == 3) {
            bool all = true;
            for (const char* label :
                 {"kesta-game", "Main", "kesta-battle-", "private-", "kesta-battle-7", "private-x"}) {
              all = all && has(label);
            }
            if (all) {
              s->app.request_exit(0);
              delete s;
              return G_SOURCE_REMOVE;
            }
          }
          return G_SOURCE_CONTINUE;
        },
        steps);
    return {};
  };

  auto app = wv::Application::build(std::move(context), kesta::invoke_handler, setup);
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ((*app)->run(), 0);
  ASSERT_EQ(observed->failure, "");

  auto report_of = [](const std::string& tag) -> json {
    for (const auto& r : reports()) {
      if (r.value("tag", "") == tag) return r;
    }
    return nullptr;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    json r = report_of(c.label);
    ASSERT_FALSE(r.is_null());
    EXPECT_EQ(r["api"], "object");
    ASSERT_EQ(r["results"].size(), c.calls.size());
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      const json& got = r["results"][i];
      EXPECT_EQ(got["ok"], c.calls[i].ok) << got.dump();
      EXPECT_EQ(c.calls[i].ok ? got["value"] : got["error"], c.calls[i].value) << got.dump();
    }
  }

  // The built-in page is admitted (local context), yet it is not the own page.
  json local = report_of("local");
  EXPECT_EQ(local["page"], "appres://localhost");
  EXPECT_EQ(local["results"], json::parse(R"([
    {"cmd":"application.read_name","ok":true,"value":"Kesta-vantrel"},
    {"cmd":"kesta_app_ready","ok":false,"error":"ready: not the application's own page"},
    {"cmd":"kesta_gate_open","ok":false,"error":"gate: not the application's own page"}])"));

  // On another port of the panel host the remote patterns (default port only) refuse the
  // page's calls, while the own-page test itself ignores the port.
  json other_port = report_of("main-other-port");
  EXPECT_EQ(other_port["results"][0]["error"], refused("application.read_name"));
  EXPECT_EQ(observed->own_on_other_port, true);
  EXPECT_EQ(observed->gate_on_other_port, "null");
  json subdomain = report_of("main-subdomain");
  EXPECT_EQ(subdomain["results"][0]["value"], "Kesta-vantrel");
  EXPECT_EQ(observed->own_on_subdomain, false);
}

}  // namespace
}  // namespace pagecalls_test
