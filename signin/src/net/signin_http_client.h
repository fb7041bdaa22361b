// The sign-in's HTTPS client and the reading of the web origin's JSON replies.
#pragma once

#include <chrono>
#include <expected>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "platform/http/http_client.h"

namespace signin {

inline constexpr std::string_view kSigninUserAgent = "KestaDesktop-Signin/0.1.0";
inline constexpr std::chrono::seconds kConnectTimeout{4};
inline constexpr std::chrono::seconds kHeaderTimeout{8};
inline constexpr std::chrono::seconds kBodyTimeout{8};

// How a request to the web origin failed; the codes are part of the callers' words.
enum class SigninFailure {
  Refused = 0,      // status 401 or 403
  Unreachable = 1,  // not sent, no reply within the limits, or another non-2xx status
  BadReply = 2,     // a 2xx reply whose body was not read in time, is not JSON, or lacks members
};

// A new client: connect 4 s, status and headers 8 s, body 8 s more, our user agent.
// Falls back to the client's defaults when that cannot be set up; ends the program
// when neither can.
platform::http::Client signin_http_client();

// 401/403: Refused; another status outside 2xx: Unreachable (the body is not read);
// otherwise the body read within its limit as one JSON value, or BadReply.
std::expected<nlohmann::json, SigninFailure> read_json_reply(platform::http::Reply& reply);

// POSTs `body` (written compactly, members in name order) to `path` on `web_origin`.
// Unreachable when it cannot be sent or no status and headers come in time.
std::expected<platform::http::Reply, SigninFailure> post_json(
    platform::http::Client& client, std::string_view web_origin, std::string_view path, const nlohmann::json& body,
    const std::vector<platform::http::Header>& extra_headers = {});

}  // namespace signin
