// The command-line sign-in modes: "--kesta-signin-state" prints whether a shared record
// exists, "--kesta-signout" ends the shared sign-in. Each prints one line and ends the
// process without opening a window.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kesta {

inline constexpr std::string_view kSigninStateFlag = "--kesta-signin-state";
inline constexpr std::string_view kSignoutFlag = "--kesta-signout";

enum class SigninCliMode { State, SignOut };

// The mode a command line selects. Only an element equal to a flag, byte for byte, counts,
// in any position, the program name included; with both flags the state mode wins.
std::optional<SigninCliMode> signin_cli_mode(std::span<const char* const> arguments);

struct SigninCliOutcome {
  bool to_stderr = false;
  std::string line;  // without the line feed
  int status = 0;
};

// Runs the mode and answers what it prints and the exit status, without printing.
SigninCliOutcome signin_cli_outcome(SigninCliMode mode);

// Runs the mode, prints its line and ends the process with its status.
[[noreturn]] void run_signin_cli(SigninCliMode mode);

}  // namespace kesta
