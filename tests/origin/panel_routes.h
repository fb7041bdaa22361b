// The web origin's side of the stand-in panel (tests/pages/app.kesta.example/app/vantrel):
// the sign-in endpoints the shell calls, the small installer the panel downloads, and the
// route the panel reports what it shows to.
//
//   POST /api/sso/ticket          any "Bearer" token gives a fresh ticket, else 401
//   POST /api/sso/client-session  a ticket of ours gives the stand-in user's session
//   POST /api/auth/refresh        a refresh token of ours gives new tokens
//   POST /api/auth/logout         always {}
//   GET  /api/sso/session         goes on to its "next" path
//   GET  /panel/installer/kesta-vantrel-standin.deb   a small file of no use
//   GET  /panel/log?out=...&shows=...                 204; the request log keeps it
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tests/origin/test_origin.h"

namespace test_origin {

inline constexpr std::size_t kStandInInstallerSize = 96 * 1024;

void add_panel_routes(Origin& origin);

// The query of a request, decoded ("+" is a blank), in order.
std::vector<std::pair<std::string, std::string>> decoded_query(const std::string& query);

}  // namespace test_origin
