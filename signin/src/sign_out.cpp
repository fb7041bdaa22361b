#include "signin/src/sign_out.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "signin/src/clock.h"
#include "signin/src/device_lock.h"
#include "signin/src/net/sso_requests.h"
#include "signin/src/secret_entry.h"
#include "signin/src/signout_stamp.h"

namespace signin {
namespace {

// Everything between taking and releasing the lock.
std::expected<bool, SigninError> sign_out_locked(SigninContext& context) {
  auto record = read_shared_record(context);
  if (!record) return std::unexpected(SigninError::no_vault());
  const bool had_record = record->has_value();
  if (had_record) logout_everywhere(context.http, context.web_origin, (*record)->refresh_token);

  // A stored text that is no usable record is deleted as well.
  if (!delete_secret(context)) return std::unexpected(SigninError::no_vault());

  std::error_code ignored;
  std::filesystem::create_directories(context.dir, ignored);
  std::int64_t stamp = next_signed_out_stamp(read_signed_out_at(context.dir), now_millis());
  // A stamp that cannot be written does not undo the sign-out.
  (void)write_signed_out_at(context.dir, stamp);
  return had_record;
}

}  // namespace

std::int64_t next_signed_out_stamp(std::int64_t previous, std::int64_t now) {
  if (previous == std::numeric_limits<std::int64_t>::max()) return previous;
  return std::max(now, previous + 1);
}

std::expected<bool, SigninError> sign_out(SigninContext& context) {
  auto lock = acquire_device_lock(context.dir, context.lock_wait);
  if (!lock) return std::unexpected(SigninError::busy());
  auto outcome = sign_out_locked(context);
  release_device_lock(*lock);
  return outcome;
}

}  // namespace signin
