// The sign-in settings that the program of this build gives the sign-in library: its web
// origin (mapped to loopback in the sandbox) and its secret-store service.
#pragma once

#include <string>

#include "config/build_settings.h"
#include "signin/src/signin_context.h"

namespace ops_test {

inline signin::SigninSettings build_settings() {
  return {std::string(kesta::build::kWebOrigin), std::string(kesta::build::kSigninService)};
}

}  // namespace ops_test
