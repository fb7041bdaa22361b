/*
 * Prepares a hand-off run and reads back its traces: it puts a chosen text into the secret store,
 * gives the origin its replies, builds the child's environment and picks the report lines out of
 * the output. One origin serves the whole process, so its routes and recorded requests outlive a
 * test until reset_origin replaces and clears them. Resetting and seeding therefore come before
 * the program starts, and waiting for a path comes after.
 */
#include "tests/handoff/handoff_support.h"

#include "signin/src/secret_entry.h"

namespace handoff_test {
namespace {

constexpr const char* kSessionPage = R"(<!doctype html><script>
fetch('/handoff/report?panel=' + encodeURIComponent(window.__KQ_PANEL_URL));
</script>)";

}  // namespace

std::string seeded_record_text() {
  return R"({"v":1,"user_id":")" + kUserId + R"(","refresh_token":")" + ops_test::kOldRefresh +
         R"(","updated_at":1700000000000})";
}

void seed_store(const signin::SigninContext& context, Seed seed) {
  (void)signin::delete_secret(context);
  if (seed == Seed::Record) (void)signin::store_secret(context, seeded_record_text());
  if (seed == Seed::BadText) (void)signin::store_secret(context, kBadText);
  if (seed == Seed::NulText) (void)signin::store_secret(context, kNulText);
}

test_origin::Origin& origin() {
  // The static initialiser runs once, on the first call; the object is never deleted, so the
  // origin lasts until the process ends.
  static test_origin::Origin* instance = [] {
    auto* o = new test_origin::Origin();
    (void)o->start(443);
    return o;
  }();
  return *instance;
}

void reset_origin(test_origin::Response refresh, test_origin::Response ticket) {
  test_origin::Origin& o = origin();
  // The handlers keep their own copies of the replies, because they run after this function's
  // parameters are gone.
  o.route("/api/auth/refresh", [refresh](const test_origin::Request&) { return refresh; });
  o.route("/api/sso/ticket", [ticket](const test_origin::Request&) { return ticket; });
  o.route("/api/auth/logout", [](const test_origin::Request&) { return ops_test::json_reply(200, "{}"); });
  o.route("/api/sso/session", [](const test_origin::Request&) {
    test_origin::Response page;
    page.headers = {{"Content-Type", "text/html"}};
    page.body = kSessionPage;
    return page;
  });
  o.route("/handoff/report", [](const test_origin::Request&) {
    test_origin::Response r;
    r.status = 204;
    return r;
  });
  o.clear_requests();
}

EnvChanges run_env(const std::string& signin_dir, std::optional<std::string> shared_signin) {
  return {{"LANGUAGE", std::nullopt},       {"LC_ALL", std::nullopt},
          {"LC_MESSAGES", std::nullopt},    {"LANG", "C.UTF-8"},
          {"KESTA_SIGNIN_DIR", signin_dir}, {"KESTA_SHARED_SIGNIN", std::move(shared_signin)}};
}

std::vector<std::string> signin_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line feed ends at text.size() and is kept as it is: "x\n[kesta-signin]
    // y" gives next = 2, then 18.
    std::size_t next = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, next - start);
    if (line.starts_with("[kesta-signin] ")) lines.push_back(line);
    start = next;
  }
  return lines;
}

std::optional<test_origin::Request> wait_for_path(const std::string& path, std::chrono::milliseconds timeout) {
  return origin().wait_for_request([&](const test_origin::Request& r) { return r.path == path; }, timeout);
}

}  // namespace handoff_test
