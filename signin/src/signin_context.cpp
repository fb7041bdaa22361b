/*
 * Assembles a SigninContext from settings, fixed constants and a directory, which defaults to
 * signin_dir().
 */
#include "signin/src/signin_context.h"

#include "signin/src/net/signin_http_client.h"
#include "signin/src/secret_entry.h"
#include "signin/src/signin_dir.h"

namespace signin {

SigninContext new_signin_context(const SigninSettings& settings, std::string dir) {
  // Values are matched by position, so they must follow the member order of SigninContext.
  return SigninContext{settings.service, std::string(kSecretUser), std::move(dir),
                       kLockWait,        signin_http_client(),     settings.web_origin};
}

SigninContext new_signin_context(const SigninSettings& settings) { return new_signin_context(settings, signin_dir()); }

}  // namespace signin
