// The argument kinds through real calls from a real page, in a framework program of its
// own (one application per process).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "platform/webview/application.h"
#include "platform/webview/arguments.h"
#include "src/main/invoke_handler.h"
#include "tests/pagecalls/harness.h"

namespace pagecalls_test {
namespace {

namespace wv = platform::webview;
using nlohmann::json;

const std::string kWeb = "https://app.kesta.example";

// The unsigned-integer and double argument kinds belong to commands whose bodies act on
// files and windows (kesta_update_begin, kesta_window_ctl), so a probe command (granted
// like the program's own ones) reads them with the program's argument readers and
// answers what it read, which shows the value read rather than its effect. The page's
// calls, the transport and the readers are the real ones; only the command body is the
// test's. Numbers written as 10.0 or 1e3 go out exactly so, past the page object's own
// JSON writer, which would rewrite them.
TEST(Framework, ArgumentKindsReachTheReadersAsThePageWroteThem) {
  origins();
  clear_reports();
  const std::string probe = "pagecalls_kinds";
  wv::AppContext context = kesta::build_app_context();
  context.acl.grants[probe] = context.acl.grants.at("kesta_app_ready");
  auto handler = [probe](wv::Invocation& call) -> bool {
    if (call.command != probe) return kesta::invoke_handler(call);
    auto total = platform::webview::read_optional_unsigned(call, "total");
    if (!total) return call.responder.reject(total.error()), true;
    auto width = platform::webview::read_optional_double(call, "width");
    if (!width) return call.responder.reject(width.error()), true;
    // JSON has no infinity: an infinite width is answered as a text.
    auto number = [](double d) { return std::isinf(d) ? json(d < 0 ? "-infinity" : "infinity") : json(d); };
    call.responder.resolve(
        json{{"total", *total ? json(**total) : json(nullptr)}, {"width", *width ? number(**width) : json(nullptr)}});
    return true;
  };

  auto read = [](json total, json width) { return json{{"total", total}, {"width", width}}; };
  auto refused_arg = [&probe](const std::string& arg, const std::string& kind) {
    return "argument " + arg + " of command " + probe + " refused: the value has the wrong type: expected " + kind;
  };
  const std::string not_unsigned = "an unsigned integer";
  struct KindCase {
    std::string what;
    json call;  // one runner entry, without its command
    bool ok;
    json value;
  };
  const std::vector<KindCase> cases = {
      {"absent", {{"args", json::object()}}, true, read(nullptr, nullptr)},
      {"null", {{"args", {{"total", nullptr}, {"width", nullptr}}}}, true, read(nullptr, nullptr)},
      {"total 10", {{"args", {{"total", 10}}}}, true, read(10, nullptr)},
      {"total 0", {{"args", {{"total", 0}}}}, true, read(0, nullptr)},
      {"total largest",
       {{"argsText", R"({"total":18446744073709551615})"}},
       true,
       read(18446744073709551615ull, nullptr)},
      {"total beyond", {{"argsText", R"({"total":18446744073709551616})"}}, false, refused_arg("total", not_unsigned)},
      {"total -1", {{"args", {{"total", -1}}}}, false, refused_arg("total", not_unsigned)},
      {"total written 10.0", {{"argsText", R"({"total":10.0})"}}, false, refused_arg("total", not_unsigned)},
      {"total 10.5", {{"args", {{"total", 10.5}}}}, false, refused_arg("total", not_unsigned)},
      {"total written 1e3", {{"argsText", R"({"total":1e3})"}}, false, refused_arg("total", not_unsigned)},
      {"total beyond double", {{"argsText", R"({"total":1e400})"}}, false, refused_arg("total", not_unsigned)},
      {"total string 10", {{"args", {{"total", "10"}}}}, false, refused_arg("total", not_unsigned)},
      {"total true", {{"args", {{"total", true}}}}, false, refused_arg("total", not_unsigned)},
      {"total array", {{"args", {{"total", {10}}}}}, false, refused_arg("total", not_unsigned)},
      {"width -1", {{"args", {{"width", -1}}}}, true, read(nullptr, -1.0)},
      {"width 10", {{"args", {{"width", 10}}}}, true, read(nullptr, 10.0)},
      {"width written 10.0", {{"argsText", R"({"width":10.0})"}}, true, read(nullptr, 10.0)},
      {"width 10.5", {{"args", {{"width", 10.5}}}}, true, read(nullptr, 10.5)},
      {"width written 1e3", {{"argsText", R"({"width":1e3})"}}, true, read(nullptr, 1000.0)},
      {"width beyond double", {{"argsText", R"({"width":1e400})"}}, true, read(nullptr, "infinity")},
      {"width below double", {{"argsText", R"({"width":-1e400})"}}, true, read(nullptr, "-infinity")},
      {"width string 10", {{"args", {{"width", "10"}}}}, false, refused_arg("width", "a number")},
      {"width false", {{"args", {{"width", false}}}}, false, refused_arg("width", "a number")},
      {"raw body",
       {{"raw", "10"}},
       false,
       "argument total of command " + probe + " refused: the call carries a raw body instead of named arguments"},
  };
  json calls = json::array();
  for (const auto& c : cases) {
    json entry = c.call;
    entry["cmd"] = probe;
    calls.push_back(entry);
  }

  std::optional<json> report;
  auto setup = [&](wv::AppHandle& app) -> std::expected<void, std::string> {
    wv::WindowAttributes main;
    main.label = "main";
    main.page = wv::RemotePage{run_url(kWeb, "kinds", calls)};
    if (auto built = app.build_window(std::move(main)); !built) return std::unexpected(built.error());
    struct Wait {
      wv::AppHandle app;
      std::optional<json>* report;
      int ticks = 0;
    };
    g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
          auto* w = static_cast<Wait*>(data);
          for (const auto& r : reports()) {
            if (r.value("tag", "") == "kinds") *w->report = r;
          }
          if (*w->report || ++w->ticks > 600) {
            w->app.request_exit(0);
            delete w;
            return G_SOURCE_REMOVE;
          }
          return G_SOURCE_CONTINUE;
        },
        new Wait{app, &report});
    return {};
  };
  auto app = wv::Application::build(std::move(context), handler, setup);
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ((*app)->run(), 0);
  ASSERT_TRUE(report) << "no report from the page";
  const json& results = (*report)["results"];
  ASSERT_EQ(results.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what + ": " + results[i].dump());
    EXPECT_EQ(results[i]["ok"], cases[i].ok);
    EXPECT_EQ(cases[i].ok ? results[i]["value"] : results[i]["error"], cases[i].value);
  }
}

}  // namespace
}  // namespace pagecalls_test
