// Page-call round trips: the full path against bare transfers of the same request text.
//
// Run inside the test sandbox (a display and the test host names are needed):
//   tests/sandbox/sandbox.sh --display -- build/bench/pagecalls/pagecalls_bench
// The page (tests/pages/default/pagecalls/bench.html) times, in rounds that take turns,
// the full path and four bare carriers over a scheme of their own that only takes the
// request's bytes in hand and answers null: the JSON percent-encoded in a header (pct),
// the JSON as it is in a header (hdr), the JSON as a string body read to its end (body),
// and that body with a header of the body key's size (keyed). Each row compares the full
// path with the fastest of them, as the median of the per-round ratios.
// The last lines are one per target: "target <name>: <figure> (goal <goal>) met|missed".
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "platform/webview/application.h"
#include "src/main/installer_update.h"
#include "src/main/invoke_handler.h"
#include "tests/pagecalls/harness.h"
#include "tests/support/bench_figures.h"

namespace {

using nlohmann::json;

// Reads what the carrier brought, so that the bare side holds the same bytes the full path
// holds before it decodes them.
std::size_t take_in_hand(WebKitURISchemeRequest* request, SoupMessageHeaders* in, std::string_view kind) {
  if (kind == "/pct" || kind == "/hdr") {
    const char* value =
        in ? soup_message_headers_get_one(in, kind == "/pct" ? "X-Page-Call-Args" : "X-Bench-Json") : nullptr;
    return value ? std::char_traits<char>::length(value) : 0;
  }
  static std::vector<char> buffer(std::size_t{1} << 20);
  std::size_t total = 0;
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    gsize got = 0;
    while (g_input_stream_read_all(body, buffer.data(), buffer.size(), &got, nullptr, nullptr) && got > 0) {
      total += got;
      if (got < buffer.size()) break;
    }
    g_object_unref(body);
  }
  return total;
}

void answer_bare(WebKitURISchemeRequest* request, gpointer) {
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
  const char* path = webkit_uri_scheme_request_get_path(request);
  (void)take_in_hand(request, in, path ? path : "");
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

const char* const kBareKinds[] = {"pct", "hdr", "body", "keyed"};

struct Row {
  double full = 0;        // median ms per call
  double bare = 0;        // the fastest bare carrier's median ms per call
  std::string bare_kind;  // which one
  double ratio = 0;       // median of the per-round ratios full / that carrier
  std::vector<double> bare_each;
};

// The times of one path; none when the page left that path out (see README).
std::vector<double> times(const json& timings, const char* path) {
  return timings.is_object() ? timings.value(path, std::vector<double>{}) : std::vector<double>{};
}

Row summarise(const json& timings) {
  Row row;
  row.full = bench::median(times(timings, "full"));
  row.bare = 1e300;
  row.bare_kind = kBareKinds[0];
  for (const char* kind : kBareKinds) {
    const auto each = times(timings, kind);
    const double m = bench::median(each);
    row.bare_each.push_back(m);
    if (!each.empty() && m < row.bare) row.bare = m, row.bare_kind = kind;
  }
  const auto full = times(timings, "full");
  const auto bare = times(timings, row.bare_kind.c_str());
  std::vector<double> ratios;
  for (std::size_t i = 0; i < full.size() && i < bare.size(); ++i) ratios.push_back(full[i] / bare[i]);
  row.ratio = bench::median(ratios);
  return row;
}

}  // namespace

int main() {
  namespace wv = platform::webview;
  pagecalls_test::origins();
  std::optional<json> result;
  auto setup = [&result](wv::AppHandle& app) -> std::expected<void, std::string> {
    (void)app.manage(kesta::UpdateSlot{});
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "benchecho", answer_bare, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          "benchecho");
    wv::WindowAttributes a;
    a.label = "main";
    // PAGECALLS_BENCH_QUERY, e.g. "rounds=3&chunks=16", gives the page fewer rounds.
    const char* query = std::getenv("PAGECALLS_BENCH_QUERY");
    a.page = wv::RemotePage{std::string("https://app.kesta.example/pagecalls/bench.html") +
                            (query && *query ? std::string("?") + query : std::string())};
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
          if (*w->result || ++w->ticks > 12000) {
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
  const json none;
  auto part = [&](const json& of, const char* name) -> const json& {
    return of.is_object() && of.contains(name) ? of[name] : none;
  };
  const char* const names[] = {"small", "1KiB", "64KiB", "1MiB", "8MiB", "32MiB"};
  std::printf("page calls, ms per call (median of %zu rounds); bare: the fastest carrier\n",
              times(part(part(out, "rows"), "small"), "full").size());
  std::printf("  %-6s %10s %10s %10s %10s %10s %10s %7s\n", "row", "full", "bare", "pct", "hdr", "body", "keyed",
              "ratio");
  std::vector<Row> rows;
  for (const char* name : names) {
    Row row = summarise(part(part(out, "rows"), name));
    if (row.bare >= 1e300) row.bare = 0;
    if (row.full == 0 && row.bare == 0) {
      rows.push_back(std::move(row));
      continue;  // left out
    }
    std::printf("  %-6s %10.3f %10.3f %10.3f %10.3f %10.3f %10.3f %7.2f  (bare: %s)\n", name, row.full, row.bare,
                row.bare_each[0], row.bare_each[1], row.bare_each[2], row.bare_each[3], row.ratio,
                row.bare_kind.c_str());
    rows.push_back(std::move(row));
  }
  // Throughput in MB (10^6 bytes) of installer bytes per second.
  const double chunk_bytes = out["chunk_bytes"].get<double>();
  const Row chunk = summarise(part(out, "chunk"));
  const double rate = chunk_bytes / 1e3 / chunk.full, bare_rate = chunk_bytes / 1e3 / chunk.bare;
  if (chunk.full > 0 || chunk.bare < 1e300)
    std::printf(
        "  chunk  %.1f MB/s  bare %.1f MB/s (%s)  ratio %.2f  (%.2f ms per 1 MiB chunk; bare MB/s: pct %.1f, "
        "hdr %.1f, body %.1f, keyed %.1f)\n",
        rate, bare_rate, chunk.bare_kind.c_str(), chunk.ratio, chunk.full, chunk_bytes / 1e3 / chunk.bare_each[0],
        chunk_bytes / 1e3 / chunk.bare_each[1], chunk_bytes / 1e3 / chunk.bare_each[2],
        chunk_bytes / 1e3 / chunk.bare_each[3]);
  // A run that left a row or a path out gives no verdict on it.
  const bool whole = chunk.full > 0 && chunk.bare < 1e300;
  if (whole) bench::print_target("chunk-rate", bench::figure("%.1f MB/s", rate), ">= 100 MB/s", rate >= 100);
  if (whole) bench::print_target("chunk-ratio", bench::figure("%.2f", chunk.ratio), "<= 1.20", chunk.ratio <= 1.20);
  if (rows[3].full > 0 && rows[3].bare > 0)
    bench::print_target("call-1MiB-ratio", bench::figure("%.2f", rows[3].ratio), "<= 1.15", rows[3].ratio <= 1.15);
  if (rows[5].full > 0 && rows[5].bare > 0)
    bench::print_target("call-32MiB-ratio", bench::figure("%.2f", rows[5].ratio), "<= 1.15", rows[5].ratio <= 1.15);
  return 0;
}
