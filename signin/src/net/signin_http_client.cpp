/*
 * Builds the client, posts JSON to the web origin and reads JSON replies, with request failures
 * reduced to three values. A caller posts first and then passes the reply to the reader, which
 * judges the status before it reads the body.
 */
#include "signin/src/net/signin_http_client.h"

#include <string>

#include "platform/base/panic.h"

#include "signin/src/json_text.h"

namespace signin {

platform::http::Client signin_http_client() {
  platform::http::Settings settings;
  settings.connect_timeout = kConnectTimeout;
  settings.header_timeout = kHeaderTimeout;
  settings.body_timeout = kBodyTimeout;
  settings.user_agent = std::string(kSigninUserAgent);
  if (auto client = platform::http::make_client(std::move(settings))) return std::move(*client);
  // The first settings have been moved from, so the second try starts from a new object, without
  // the limits and user agent set above.
  if (auto fallback = platform::http::make_client(platform::http::Settings{})) return std::move(*fallback);
  platform::base::panic("[kesta-signin] cannot build an HTTP client");
}

std::expected<nlohmann::json, SigninFailure> read_json_reply(platform::http::Reply& reply) {
  long status = reply.status();
  // Tested before the range check below, which would turn 401 and 403 into Unreachable.
  if (status == 401 || status == 403) return std::unexpected(SigninFailure::Refused);
  if (status < 200 || status > 299) return std::unexpected(SigninFailure::Unreachable);
  auto body = reply.read_body();
  if (!body) return std::unexpected(SigninFailure::BadReply);
  std::optional<nlohmann::json> value = read_json_text(*body);
  // A 2xx reply with an empty body ends here too, since an empty text holds no JSON value.
  if (!value) return std::unexpected(SigninFailure::BadReply);
  return std::move(*value);
}

std::expected<platform::http::Reply, SigninFailure> post_json(
    platform::http::Client& client, std::string_view web_origin, std::string_view path, const nlohmann::json& body,
    const std::vector<platform::http::Header>& extra_headers) {
  platform::http::Request request;
  request.method = "POST";
  // The two parts are joined as they stand, so the path has to bring its own leading slash.
  request.url = std::string(web_origin) + std::string(path);
  request.headers.push_back({"Content-Type", "application/json"});
  request.headers.insert(request.headers.end(), extra_headers.begin(), extra_headers.end());
  try {
    // nlohmann::json keeps object members sorted by name, byte by byte.
    request.body = body.dump();
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(SigninFailure::Unreachable);  // text that is not UTF-8: not sent
  }
  auto reply = client.send(request);
  if (!reply) return std::unexpected(SigninFailure::Unreachable);
  return std::move(*reply);
}

}  // namespace signin
