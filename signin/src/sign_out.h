// Ends the shared sign-in: under the device lock, asks the web origin to end the
// record's refresh token everywhere, deletes the record and writes a new sign-out
// stamp, which tells every shell of the user that its page sign-in must end.
#pragma once

#include <cstdint>
#include <expected>

#include "signin/src/signin_context.h"
#include "signin/src/signin_error.h"

namespace signin {

// True when a record was removed, false when there was none. Busy when the lock is
// not taken; NoVault when the store cannot be read (nothing is sent, deleted or
// written) or the deletion fails (no stamp is written). The logout request's outcome
// never matters, and neither do failures to write the stamp. Logs nothing.
std::expected<bool, SigninError> sign_out(SigninContext& context);

// The stamp that follows `previous` at wall-clock time `now`: the larger of `now` and
// `previous` + 1, so stamps only grow. The largest value has no successor and stays.
std::int64_t next_signed_out_stamp(std::int64_t previous, std::int64_t now);

}  // namespace signin
