#include "signin/src/net/sso_requests.h"

namespace signin {
namespace {

using nlohmann::json;

const json* member(const json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

const std::string* string_member(const json& value, std::string_view name) {
  const json* m = member(value, name);
  return m != nullptr && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}

std::expected<json, SigninFailure> post_and_read(platform::http::Client& client, std::string_view web_origin,
                                                 std::string_view path, const json& body,
                                                 const std::vector<platform::http::Header>& headers = {}) {
  auto reply = post_json(client, web_origin, path, body, headers);
  if (!reply) return std::unexpected(reply.error());
  return read_json_reply(*reply);
}

}  // namespace

std::expected<std::string, SigninFailure> mint_ticket(platform::http::Client& client, std::string_view web_origin,
    std::string_view access_token) {
  json body = {{"panel", kTicketPanel}};
  auto value = post_and_read(client, web_origin, kTicketPath, body,
                             {{"Authorization", "Bearer " + std::string(access_token)}});
  if (!value) return std::unexpected(value.error());
  const std::string* ticket = string_member(*value, "ticket");
  if (ticket == nullptr || ticket->size() < kMinTicketLength)
    return std::unexpected(SigninFailure::BadReply);
  return *ticket;
}

std::expected<ClientSession, SigninFailure> exchange_ticket(platform::http::Client& client, std::string_view web_origin,
    std::string_view ticket) {
  json body = {{"ticket", ticket}};
  auto value = post_and_read(client, web_origin, kClientSessionPath, body);
  if (!value) return std::unexpected(value.error());
  const json* user = member(*value, "user");
  const std::string* id = user != nullptr ? string_member(*user, "id") : nullptr;
  if (id == nullptr || id->empty()) return std::unexpected(SigninFailure::BadReply);
  const std::string* token = string_member(*value, "token");
  if (token == nullptr) return std::unexpected(SigninFailure::BadReply);
  const std::string* refresh = string_member(*value, "refreshToken");
  if (refresh == nullptr) return std::unexpected(SigninFailure::BadReply);
  return ClientSession{*id, *token, *refresh};
}

std::expected<RefreshedTokens, SigninFailure> refresh_tokens(platform::http::Client& client, std::string_view web_origin,
    std::string_view refresh_token) {
  json body = {{"refreshToken", refresh_token}};
  auto value = post_and_read(client, web_origin, kRefreshPath, body);
  if (!value) return std::unexpected(value.error());
  const std::string* token = string_member(*value, "token");
  const std::string* refresh = string_member(*value, "refreshToken");
  if (token == nullptr || refresh == nullptr) return std::unexpected(SigninFailure::BadReply);
  return RefreshedTokens{*token, *refresh};
}

void logout_everywhere(platform::http::Client& client, std::string_view web_origin, std::string_view refresh_token) {
  json body = {{"everywhere", true}, {"refreshToken", refresh_token}};
  // The reply, if any, is released unread.
  [[maybe_unused]] auto reply = post_json(client, web_origin, kLogoutPath, body);
}

}  // namespace signin
