// Page-call round trips: the full path against a bare answer over the same transport.
//
// Run inside the test sandbox (a display and the test host names are needed):
//   tests/sandbox/sandbox.sh --display -- build/bench/pagecalls/pagecalls_bench
// The bare scheme answers every request with null after reading the argument header the
// way the call scheme does, so the difference is the check, decoding and dispatch.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "config/app_context.h"
#include "platform/webview/application.h"
#include "src/main/invoke_handler.h"
#include "tests/pagecalls/harness.h"

namespace {

using nlohmann::json;

void answer_bare(WebKitURISchemeRequest* request, gpointer) {
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
  const char* args = in ? soup_message_headers_get_one(in, "X-Page-Call-Args") : nullptr;
  (void)args;
  static const char kBody[] = "null";
  GInputStream* stream = g_memory_input_stream_new_from_data(kBody, 4, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 4);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(out, "Access-Control-Allow-Origin", origin ? origin : "*");
  soup_message_headers_append(out, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, out);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

}  // namespace

int main() {
  namespace wv = platform::webview;
  pagecalls_test::origins();
  std::optional<json> result;
  auto setup = [&result](wv::AppHandle& app) -> std::expected<void, std::string> {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "benchecho", answer_bare, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                           "benchecho");
    wv::WindowAttributes a;
    a.label = "main";
    a.page = wv::RemotePage{"https://app.kesta.example/pagecalls/bench.html"};
    if (auto built = app.build_window(std::move(a)); !built) return std::unexpected(built.error());
    struct Wait {
      wv::AppHandle app;
      std::optional<json>* result;
      int ticks = 0;
    };
    g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
          auto* w = static_cast<Wait*>(data);
          for (const auto& r : pagecalls_test::reports()) {
            if (r.value("tag", "") == "bench") *w->result = r;
          }
          if (*w->result || ++w->ticks > 6000) {
            w->app.request_exit(0);
            delete w;
            return G_SOURCE_REMOVE;
          }
          return G_SOURCE_CONTINUE;
        },
        new Wait{app, &result});
    return {};
  };
  auto app = wv::Application::build(kesta::build_app_context(), kesta::invoke_handler, setup);
  if (!app) {
    std::fprintf(stderr, "pagecalls_bench: %s\n", app.error().c_str());
    return 1;
  }
  (*app)->run();
  if (!result) {
    std::fprintf(stderr, "pagecalls_bench: the page reported nothing\n");
    return 1;
  }
  if (result->contains("error")) {
    std::fprintf(stderr, "pagecalls_bench: %s\n", (*result)["error"].dump().c_str());
    return 1;
  }
  const json& out = (*result)["out"];
  auto med = [&](const char* key) { return median(out[key].get<std::vector<double>>()); };
  const double sf = med("small_full"), sb = med("small_bare"), bf = med("big_full"), bb = med("big_bare");
  std::printf("round trip, median of %zu rounds (ms per call)\n", out["small_full"].size());
  std::printf("  small call   full %.3f  bare %.3f  ratio %.2f (target 1.30)\n", sf, sb, sf / sb);
  std::printf("  1 MiB arg    full %.2f  bare %.2f  ratio %.2f (target 1.50)\n", bf, bb, bf / bb);
  return 0;
}
