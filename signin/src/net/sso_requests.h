// The web origin's JSON requests of the sign-in: ticket, client session, refresh and
// logout, each sent to the `web_origin` given. Tokens and tickets are sent exactly as given.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/http/http_client.h"
#include "signin/src/net/signin_http_client.h"
#include "signin/src/net/sso_replies.h"

namespace signin {

inline constexpr std::string_view kTicketPath = "/api/sso/ticket";
inline constexpr std::string_view kClientSessionPath = "/api/sso/client-session";
inline constexpr std::string_view kRefreshPath = "/api/auth/refresh";
inline constexpr std::string_view kLogoutPath = "/api/auth/logout";
inline constexpr std::string_view kTicketPanel = "zuvo-desktop";

// A sign-in ticket (at least 16 bytes) for the access token.
std::expected<std::string, SigninFailure> mint_ticket(platform::http::Client& client, std::string_view web_origin,
                                                      std::string_view access_token);

// The client session a ticket stands for.
std::expected<ClientSession, SigninFailure> exchange_ticket(platform::http::Client& client, std::string_view web_origin,
                                                            std::string_view ticket);

// New tokens for a refresh token.
std::expected<RefreshedTokens, SigninFailure> refresh_tokens(platform::http::Client& client,
                                                             std::string_view web_origin,
                                                             std::string_view refresh_token);

// Asks the web origin to end the refresh token's sign-in everywhere. The outcome is
// not reported: the reply is dropped unread.
void logout_everywhere(platform::http::Client& client, std::string_view web_origin, std::string_view refresh_token);

}  // namespace signin
