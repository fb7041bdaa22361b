// What the web origin's JSON replies of the sign-in stand for, once read as JSON: the
// members the sign-in goes on with. No transfer here; the requests read their replies
// with these.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "signin/src/net/signin_http_client.h"

namespace signin {

inline constexpr std::size_t kMinTicketLength = 16;

struct ClientSession {
  std::string user_id;
  std::string token;
  std::string refresh_token;
};

struct RefreshedTokens {
  std::string token;          // a new access token
  std::string refresh_token;  // the refresh token that replaces the one sent
};

// BadReply when a member is missing or of the wrong kind:
// {"ticket": at least 16 bytes}
std::expected<std::string, SigninFailure> ticket_from_reply(const nlohmann::json& value);
// {"user": {"id": not empty}, "token": ..., "refreshToken": ...}
std::expected<ClientSession, SigninFailure> client_session_from_reply(const nlohmann::json& value);
// {"token": ..., "refreshToken": ...}
std::expected<RefreshedTokens, SigninFailure> refreshed_tokens_from_reply(const nlohmann::json& value);

}  // namespace signin
