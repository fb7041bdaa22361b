#include "src/signin/startup_handoff.h"

#include <expected>

#include "signin/src/device_lock.h"
#include "signin/src/last_signed_out_seen.h"
#include "signin/src/net/sso_requests.h"
#include "signin/src/secret_entry.h"
#include "signin/src/shared_record.h"
#include "signin/src/signin_context.h"
#include "signin/src/signin_log.h"
#include "signin/src/signout_stamp.h"
#include "signin/src/url/next_path.h"
#include "signin/src/url/session_url.h"
#include "src/signin/shared_signin_switch.h"
#include "src/signin/signin_settings.h"

namespace kesta {
namespace {

// A failure of the web origin: a refusal ends the stored sign-in, anything else leaves it.
HandoffReason origin_failure(signin::SigninContext& context, signin::SigninFailure failure) {
  if (failure == signin::SigninFailure::Refused) {
    (void)signin::delete_secret(context);  // "refused" even when the deletion fails
    return HandoffReason::Refused;
  }
  return HandoffReason::Offline;
}

// Refresh, store the rotated record, mint a ticket; the device lock is held by the caller.
std::expected<std::string, HandoffReason> session_address(signin::SigninContext& context, std::string_view start_url) {
  auto stored = signin::read_shared_record(context);
  if (!stored) return std::unexpected(HandoffReason::NoVault);
  if (!*stored) return std::unexpected(HandoffReason::NoRecord);
  const signin::SharedRecord& record = **stored;

  auto tokens = signin::refresh_tokens(context.http, context.web_origin, record.refresh_token);
  if (!tokens) return std::unexpected(origin_failure(context, tokens.error()));

  // The refresh token sent is spent now: the rotated one must be kept for the next start.
  auto renewed = signin::new_shared_record(record.user_id, tokens->refresh_token);
  if (!renewed) return std::unexpected(HandoffReason::NoVault);
  if (!signin::store_secret(context, signin::shared_record_json(*renewed)))
    return std::unexpected(HandoffReason::NoVault);

  // The new access token serves only this request and is never stored.
  auto ticket = signin::mint_ticket(context.http, context.web_origin, tokens->token);
  if (!ticket) return std::unexpected(origin_failure(context, ticket.error()));
  return signin::session_url(context.web_origin, *ticket, signin::normalize_next_path(start_url));
}

std::expected<std::string, HandoffReason> try_handoff(signin::SigninContext& context, std::string_view start_url) {
  // Taken before the lock, whatever follows: sign-outs made before this start are old news.
  (void)signin::last_signed_out_seen::swap(signin::read_signed_out_at(context.dir));

  auto lock = signin::acquire_device_lock(context.dir, context.lock_wait);
  if (!lock) return std::unexpected(HandoffReason::Busy);
  auto outcome = session_address(context, start_url);
  signin::release_device_lock(*lock);
  return outcome;
}

}  // namespace

std::string_view handoff_reason_word(HandoffReason reason) {
  switch (reason) {
    case HandoffReason::NoRecord:
      return "no-record";
    case HandoffReason::Refused:
      return "refused";
    case HandoffReason::Offline:
      return "offline";
    case HandoffReason::Busy:
      return "busy";
    case HandoffReason::NoVault:
      return "no-vault";
  }
  return "no-record";
}

void prepare_startup_handoff() {
  if (shared_signin_enabled()) signin::connect_secret_store_ahead();
}

std::string startup_handoff(std::string_view start_url) {
  if (!shared_signin_enabled()) {
    signin::log_signin_line(kHandoffOff);
    return std::string(start_url);
  }
  signin::SigninContext context = signin::new_signin_context(build_signin_settings());
  auto outcome = try_handoff(context, start_url);
  if (outcome) {
    signin::log_signin_line(kHandoffDone);
    return std::move(*outcome);
  }
  std::string message(kHandoffFallbackPrefix);
  message += handoff_reason_word(outcome.error());
  message += ")";
  signin::log_signin_line(message);
  return std::string(start_url);
}

}  // namespace kesta
