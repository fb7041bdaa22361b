/*
 * Each request builds a small JSON body and posts it to a fixed path. Those that expect an answer
 * pass through one helper that posts and reads, and then through the reader for their kind of
 * reply. The first failure on that way is returned unchanged, so callers see the same three
 * failure values throughout. Logout posts directly and looks at no reply.
 */
#include "signin/src/net/sso_requests.h"

namespace signin {
namespace {

using nlohmann::json;

std::expected<json, SigninFailure> post_and_read(platform::http::Client& client, std::string_view web_origin,
                                                 std::string_view path, const json& body,
                                                 const std::vector<platform::http::Header>& headers = {}) {
  auto reply = post_json(client, web_origin, path, body, headers);
  if (!reply) return std::unexpected(reply.error());
  // The reply is local, so its body has to be read before this function returns; only the parsed
  // value goes out.
  return read_json_reply(*reply);
}

}  // namespace

std::expected<std::string, SigninFailure> mint_ticket(platform::http::Client& client, std::string_view web_origin,
                                                      std::string_view access_token) {
  // A list of pairs that each start with a string becomes a JSON object, so the inner braces are
  // needed even for a single member.
  json body = {{"panel", kTicketPanel}};
  auto value =
      post_and_read(client, web_origin, kTicketPath, body, {{"Authorization", "Bearer " + std::string(access_token)}});
  if (!value) return std::unexpected(value.error());
  return ticket_from_reply(*value);
}

std::expected<ClientSession, SigninFailure> exchange_ticket(platform::http::Client& client, std::string_view web_origin,
                                                            std::string_view ticket) {
  json body = {{"ticket", ticket}};
  auto value = post_and_read(client, web_origin, kClientSessionPath, body);
  if (!value) return std::unexpected(value.error());
  return client_session_from_reply(*value);
}

std::expected<RefreshedTokens, SigninFailure> refresh_tokens(platform::http::Client& client,
                                                             std::string_view web_origin,
                                                             std::string_view refresh_token) {
  json body = {{"refreshToken", refresh_token}};
  auto value = post_and_read(client, web_origin, kRefreshPath, body);
  if (!value) return std::unexpected(value.error());
  // The caller gets both tokens or a failure, never one without the other.
  return refreshed_tokens_from_reply(*value);
}

void logout_everywhere(platform::http::Client& client, std::string_view web_origin, std::string_view refresh_token) {
  // Text that is not UTF-8 makes post_json return a failure instead of throwing, and that result
  // is dropped like any other.
  json body = {{"everywhere", true}, {"refreshToken", refresh_token}};
  // The reply, if any, is released unread.
  [[maybe_unused]] auto reply = post_json(client, web_origin, kLogoutPath, body);
}

}  // namespace signin
