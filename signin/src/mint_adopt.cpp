/*
 * Two entry points run the same steps and differ in where the ticket comes from: one first
 * requests it with an access token, the other is handed it. The device lock is held from the
 * ticket request until the record is stored, so other operations that take the lock wait
 * meanwhile. A failing step ends the run with a SigninError, which becomes one log line and the
 * word given to the caller.
 */
#include "signin/src/mint_adopt.h"

#include <optional>

#include "platform/base/text.h"
#include "signin/src/device_lock.h"
#include "signin/src/net/sso_requests.h"
#include "signin/src/secret_entry.h"
#include "signin/src/shared_record.h"
#include "signin/src/signin_context.h"
#include "signin/src/signin_error.h"
#include "signin/src/signin_log.h"

namespace signin {
namespace {

// Exchanges the ticket and stores the session's record; the lock is held by the caller.
std::expected<void, SigninError> store_session(SigninContext& context, std::string_view ticket) {
  auto session = exchange_ticket(context.http, context.web_origin, ticket);
  if (!session) return std::unexpected(signin_error_from(session.error()));
  // The session's access token is not kept.
  auto record = new_shared_record(session->user_id, session->refresh_token);
  // Having no record to store and failing to store it both end as no_vault.
  if (!record) return std::unexpected(SigninError::no_vault());
  if (!store_secret(context, shared_record_json(*record))) return std::unexpected(SigninError::no_vault());
  return {};
}

// The steps both jobs share. `access` is set for a mint, none for an adopt.
std::expected<void, SigninError> run(const SigninSettings& settings, const std::string& dir,
                                     std::optional<std::string_view> access, std::string_view ticket) {
  SigninContext context = new_signin_context(settings, dir);
  std::string_view given = access ? *access : ticket;
  // Checked before the lock is taken, so an input of two blanks costs neither a wait nor a
  // request.
  if (platform::base::trim_white_space(given).empty())
    return std::unexpected(access ? SigninError::bad_token() : SigninError::bad_ticket());

  auto lock = acquire_device_lock(context.dir, context.lock_wait);
  // Either kind of lock failure, a used-up wait or a directory that cannot be used, is reported as
  // busy.
  if (!lock) return std::unexpected(SigninError::busy());

  std::expected<void, SigninError> outcome;
  if (access) {
    auto minted = mint_ticket(context.http, context.web_origin, *access);
    outcome = minted ? store_session(context, *minted)
                     : std::expected<void, SigninError>(std::unexpected(signin_error_from(minted.error())));
  } else {
    outcome = store_session(context, ticket);
  }
  // When an exception skips this line, the lock's destructor releases it instead; after this line
  // the destructor finds nothing held.
  release_device_lock(*lock);
  return outcome;
}

// The result is never false: success gives true and failure gives the error's word, logged for
// example as "mint: " and that word.
std::expected<bool, std::string> finish(std::string_view operation, const std::expected<void, SigninError>& outcome) {
  std::string message(operation);
  message += ": ";
  if (outcome) {
    log_signin_line(message + "shared record written");
    return true;
  }
  std::string word(outcome.error().word());
  log_signin_line(message + word);
  return std::unexpected(std::move(word));
}

}  // namespace

std::expected<bool, std::string> mint_blocking(const SigninSettings& settings, const std::string& dir,
                                               std::string_view access) {
  // run() drops its context, and with it the client, before the line is logged.
  return finish("mint", run(settings, dir, access, {}));
}

std::expected<bool, std::string> adopt_blocking(const SigninSettings& settings, const std::string& dir,
                                                std::string_view ticket) {
  return finish("adopt", run(settings, dir, std::nullopt, ticket));
}

}  // namespace signin
