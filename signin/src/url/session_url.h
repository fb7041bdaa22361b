// The web origin's session address: a page that turns a ticket into a browser
// session, then goes on to a path.
#pragma once

#include <string>
#include <string_view>

namespace signin {

inline constexpr std::string_view kSessionPath = "/api/sso/session";

// Every byte but ASCII letters, digits and "-._~" as '%' and two upper-case hex digits.
std::string percent_encode_unreserved(std::string_view text);

// `web_origin` + "/api/sso/session?ticket=" + encoded ticket + "&next=" + encoded path.
// `next_path` is one that normalize_next_path produced.
std::string session_url(std::string_view web_origin, std::string_view ticket, std::string_view next_path);

}  // namespace signin
