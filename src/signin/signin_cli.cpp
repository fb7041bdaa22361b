/*
 * Answers two command-line modes of the shared sign-in without opening a window. The arguments are
 * first turned into a mode, the mode into an outcome of line, stream and exit status, and the
 * outcome is then printed as the process ends. Keeping the outcome apart from the printing lets it
 * be had without ending the process.
 */
#include "src/signin/signin_cli.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "signin/src/secret_entry.h"
#include "signin/src/sign_out.h"
#include "signin/src/signin_context.h"
#include "src/signin/signin_settings.h"

namespace kesta {
namespace {

constexpr std::string_view kSignedIn = "shared sign-in: signed in";
constexpr std::string_view kSignedOut = "shared sign-in: signed out";
constexpr std::string_view kRecordRemoved = "shared sign-in: signed out (record removed)";
constexpr std::string_view kNoRecord = "shared sign-in: signed out (no record)";

constexpr std::string_view kSignOutFailed = "shared sign-in: sign-out failed (";

}  // namespace

std::optional<SigninCliMode> signin_cli_mode(std::span<const char* const> arguments) {
  bool state = false;
  bool sign_out = false;
  for (const char* argument : arguments) {
    if (argument == nullptr) continue;
    std::string_view text(argument);
    state = state || text == kSigninStateFlag;
    sign_out = sign_out || text == kSignoutFlag;
  }
  // State wins when both flags are given, whatever their order, so a mixed call removes nothing.
  if (state) return SigninCliMode::State;
  if (sign_out) return SigninCliMode::SignOut;
  return std::nullopt;
}

SigninCliOutcome signin_cli_outcome(SigninCliMode mode) {
  // The switch for the windows is not read: both modes work with shared sign-in off.
  signin::SigninContext context = signin::new_signin_context(build_signin_settings());
  if (mode == SigninCliMode::State) {
    // No lock, no request, nothing written; a store failure counts as signed out.
    auto record = signin::read_shared_record(context);
    // The first test asks whether the read worked, the second whether it found a record. The
    // status is 0 either way, so a script has to read the line to tell the two states apart.
    return {false, std::string(record && *record ? kSignedIn : kSignedOut), 0};
  }
  auto removed = signin::sign_out(context);
  if (!removed) return {true, std::string(kSignOutFailed) + std::string(removed.error().word()) + ")", 2};
  return {false, std::string(*removed ? kRecordRemoved : kNoRecord), 0};
}

void run_signin_cli(SigninCliMode mode) {
  SigninCliOutcome outcome = signin_cli_outcome(mode);
  std::FILE* stream = outcome.to_stderr ? stderr : stdout;
  std::string line = outcome.line + '\n';
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
  // Does not return to the caller.
  std::exit(outcome.status);
}

}  // namespace kesta
