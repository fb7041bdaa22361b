// What every sign-in operation is given. Each operation builds a fresh one, with a
// fresh HTTP client, and drops it when it ends.
#pragma once

#include <chrono>
#include <string>

#include "platform/http/http_client.h"

namespace signin {

inline constexpr std::chrono::nanoseconds kLockWait = std::chrono::seconds(3);

struct SigninContext {
  std::string service;   // secret-store service name
  std::string user;      // secret-store user name
  std::string dir;       // sign-in directory
  std::chrono::nanoseconds lock_wait = kLockWait;
  platform::http::Client http;
};

// A context on `signin_dir()`.
SigninContext new_signin_context();
// A context on a directory the caller names.
SigninContext new_signin_context(std::string dir);

}  // namespace signin
