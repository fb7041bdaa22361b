/*
 * Runs one sign-out in a context built for that call alone and turns its outcome into one log line
 * and a plain result.
 */
#include "signin/src/forget.h"

#include "signin/src/sign_out.h"
#include "signin/src/signin_context.h"
#include "signin/src/signin_log.h"

namespace signin {
namespace {

std::expected<bool, SigninError> sign_out_in_fresh_context(const SigninSettings& settings, const std::string& dir) {
  SigninContext context = new_signin_context(settings, dir);
  return sign_out(context);
}

}  // namespace

std::expected<bool, std::string> forget_blocking(const SigninSettings& settings, const std::string& dir) {
  // The context, and its client, are gone before the line is logged.
  auto outcome = sign_out_in_fresh_context(settings, dir);
  if (!outcome) {
    // One owned copy of the word serves the log line first and is then moved out to the caller, so
    // the log line has to come before the return.
    std::string word(outcome.error().word());
    log_signin_line("forget: " + word);
    return std::unexpected(std::move(word));
  }
  log_signin_line(*outcome ? "forget: record removed" : "forget: no record");
  return *outcome;
}

}  // namespace signin
