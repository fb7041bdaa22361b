#include "signin/src/signin_context.h"

#include "signin/src/net/signin_http_client.h"
#include "signin/src/secret_entry.h"
#include "signin/src/signin_dir.h"

namespace signin {

SigninContext new_signin_context(std::string dir) {
  SecretIds ids = signin_secret_ids();
  return SigninContext{std::move(ids.service), std::move(ids.user), std::move(dir), kLockWait,
                       signin_http_client()};
}

SigninContext new_signin_context() { return new_signin_context(signin_dir()); }

}  // namespace signin
