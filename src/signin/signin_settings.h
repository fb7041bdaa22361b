// The sign-in library's settings as this build fixes them: the web origin of its requests
// and the secret-store service of the shared record.
#pragma once

#include "signin/src/signin_context.h"

namespace kesta {

signin::SigninSettings build_signin_settings();

}  // namespace kesta
