#include "tests/origin/panel_routes.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>

namespace test_origin {
namespace {

constexpr std::string_view kTicketPrefix = "standin-ticket-";
constexpr std::string_view kRefreshPrefix = "standin-refresh-";

Response json(unsigned status, std::string body) {
  Response response;
  response.status = status;
  response.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
  response.body = std::move(body);
  return response;
}

// The string value of a top-level member of a compact JSON body such as the shell sends:
// enough for the stand-in, which only looks for its own tokens.
std::string member(const std::string& body, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const auto at = body.find(key);
  if (at == std::string::npos) return {};
  const auto start = at + key.size();
  const auto end = body.find('"', start);
  return end == std::string::npos ? std::string() : body.substr(start, end - start);
}

// Goes on to the path in "next" when it is a path of this origin.
constexpr const char* kSessionPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Signing in</title></head>
<body><p>Signing in…</p>
<script>
  var next = new URLSearchParams(location.search).get("next") || "/";
  if (next.charAt(0) !== "/" || next.charAt(1) === "/") next = "/";
  location.replace(next);
</script></body></html>
)";

}  // namespace

std::vector<std::pair<std::string, std::string>> decoded_query(const std::string& query) {
  std::vector<std::pair<std::string, std::string>> out;
  std::stringstream pairs(query);
  std::string pair;
  auto decode = [](std::string text) {
    std::replace(text.begin(), text.end(), '+', ' ');
    char* decoded = g_uri_unescape_string(text.c_str(), nullptr);
    if (decoded == nullptr) return text;
    std::string result(decoded);
    g_free(decoded);
    return result;
  };
  while (std::getline(pairs, pair, '&')) {
    const auto eq = pair.find('=');
    if (eq == std::string::npos) out.emplace_back(decode(pair), "");
    else out.emplace_back(decode(pair.substr(0, eq)), decode(pair.substr(eq + 1)));
  }
  return out;
}

void add_panel_routes(Origin& origin) {
  auto counter = std::make_shared<std::atomic<unsigned>>(0);

  origin.route("/api/sso/ticket", [counter](const Request& request) {
    const auto authorization = request.header("Authorization").value_or("");
    if (!authorization.starts_with("Bearer ") || authorization.size() == 7) return json(401, "{}");
    return json(200, R"({"ticket":")" + std::string(kTicketPrefix) + std::to_string(++*counter) + "-0123456789\"}");
  });
  origin.route("/api/sso/client-session", [counter](const Request& request) {
    if (!member(request.body, "ticket").starts_with(kTicketPrefix)) return json(401, "{}");
    const std::string n = std::to_string(++*counter);
    return json(200, R"({"user":{"id":"stand-in-user","name":"Stand-in user"},"token":"standin-access-)" + n +
                         R"(","refreshToken":")" + std::string(kRefreshPrefix) + n + "\"}");
  });
  origin.route("/api/auth/refresh", [counter](const Request& request) {
    if (!member(request.body, "refreshToken").starts_with(kRefreshPrefix)) return json(401, "{}");
    const std::string n = std::to_string(++*counter);
    return json(200,
                R"({"token":"standin-access-)" + n + R"(","refreshToken":")" + std::string(kRefreshPrefix) + n + "\"}");
  });
  origin.route("/api/auth/logout", [](const Request&) { return json(200, "{}"); });
  origin.route("/api/sso/session", [](const Request&) {
    Response page;
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
    page.body = kSessionPage;
    return page;
  });

  origin.route("/panel/installer/kesta-vantrel-standin.deb", [](const Request&) {
    Response file;
    file.headers = {{"Content-Type", "application/vnd.debian.binary-package"}, {"Cache-Control", "no-store"}};
    file.body.reserve(kStandInInstallerSize);
    for (std::size_t i = 0; i < kStandInInstallerSize; ++i) file.body.push_back(static_cast<char>(i * 7 % 251));
    return file;
  });
  origin.route("/panel/log", [](const Request&) {
    Response response;
    response.status = 204;
    response.headers = {{"Cache-Control", "no-store"}};
    return response;
  });
}

}  // namespace test_origin
