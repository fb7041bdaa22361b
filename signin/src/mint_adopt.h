// The jobs that write the shared record: from an access token that a page of this
// shell holds (mint), or from a one-time sign-in ticket (adopt). Both block on the
// device lock, two or one web-origin requests and the secret store, and log their
// outcome once, after the lock is released.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "signin/src/signin_context.h"

namespace signin {

// True once the record is stored, or the failure's word. `access` is sent exactly
// as given; blanks around it only count when nothing else is left ("bad-token").
std::expected<bool, std::string> mint_blocking(const SigninSettings& settings, const std::string& dir,
                                               std::string_view access);

// The same without the ticket request: `ticket` goes straight to the client-session
// exchange ("bad-ticket" when it is blank).
std::expected<bool, std::string> adopt_blocking(const SigninSettings& settings, const std::string& dir,
                                                std::string_view ticket);

}  // namespace signin
