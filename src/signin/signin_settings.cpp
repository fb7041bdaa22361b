#include "src/signin/signin_settings.h"

#include <string>

#include "config/build_settings.h"

namespace kesta {

signin::SigninSettings build_signin_settings() {
  return {std::string(build::kWebOrigin), std::string(build::kSigninService)};
}

}  // namespace kesta
