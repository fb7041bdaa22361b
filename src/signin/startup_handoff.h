// The start-up hand-off: when the user is already signed in through another shell, the
// main window opens the web origin's session address, which signs it in and goes on to
// the start address. Otherwise the start address is loaded unchanged and the panel's own
// sign-in takes over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kesta {

// Why the hand-off fell back to the start address.
enum class HandoffReason : std::uint8_t {
  NoRecord = 0,  // no item, or its text is not a usable record
  Refused = 1,   // 401 or 403 to the refresh or the ticket request; the secret is deleted
  Offline = 2,   // a request failed, timed out, or its reply was not what was asked for
  Busy = 3,      // the device lock was not taken
  NoVault = 4,   // the store failed to read or store, or the refreshed token failed its check
};

std::string_view handoff_reason_word(HandoffReason reason);

inline constexpr std::string_view kHandoffOff = "start: off";
inline constexpr std::string_view kHandoffDone = "start: shared session \u2192 ticket hand-off";
inline constexpr std::string_view kHandoffFallbackPrefix = "start: own sign-in (";

// Called by main before the application is built: when shared sign-in is on, the
// connection to the secret store's bus is made while the display and the application
// are set up, so that the hand-off in the set-up hook finds it ready. Nothing that the
// hand-off does (stamp, lock, store, requests, report) happens here.
void prepare_startup_handoff();

// The address the main window loads: the session address, or a copy of `start_url`.
// Never fails; it blocks for the lock wait and up to two requests, and writes one
// report line. Unless shared sign-in is off, the sign-out stamp found at start becomes
// the last one acted on, so that the sign-out watch ignores sign-outs made before.
std::string startup_handoff(std::string_view start_url);

}  // namespace kesta
