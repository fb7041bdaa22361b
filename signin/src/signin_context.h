// What every sign-in operation is given. Each operation builds a fresh one, with a
// fresh HTTP client, and drops it when it ends. The program that uses the sign-in
// names the web origin and the secret-store service of its build.
#pragma once

#include <chrono>
#include <string>

#include "platform/http/http_client.h"

namespace signin {

inline constexpr std::chrono::nanoseconds kLockWait = std::chrono::seconds(3);

// The places of one build: given by the program, never read by the sign-in itself.
struct SigninSettings {
  std::string web_origin;  // https origin of every sign-in request: scheme and host only
  std::string service;     // secret-store service name of the shared record
};

struct SigninContext {
  std::string service;  // secret-store service name
  std::string user;     // secret-store user name
  std::string dir;      // sign-in directory
  std::chrono::nanoseconds lock_wait = kLockWait;
  platform::http::Client http;
  std::string web_origin;
};

// A context on `signin_dir()`.
SigninContext new_signin_context(const SigninSettings& settings);
// A context on a directory the caller names.
SigninContext new_signin_context(const SigninSettings& settings, std::string dir);

}  // namespace signin
