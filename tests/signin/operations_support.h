// What the sign-in operation tests share: a sign-in directory of the test's own, the
// report lines a call writes to standard error, a device lock held by another process,
// and the stand-in origin's sign-in routes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "signin/src/signin_context.h"
#include "tests/origin/test_origin.h"
#include "tests/support/temp_dir.h"

namespace ops_test {

inline const std::string kAccess = "access-token-of-the-page";
inline const std::string kTicket = "ticket-0123456789abcdef";
inline const std::string kRefresh = "refresh-token-0123456789+/=~._";
inline const std::string kOldRefresh = "old-refresh-token-0123456789";

// A fresh folder of the test's own; the sign-in directory is a not yet existing child of it.
struct TempDir {
  test_support::TempDir folder{"signin-ops-test"};
  std::string base = folder.str();
  std::string dir = base + "/kesta-signin-test";
};

// Everything written to file descriptor 2 between construction and text().
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  // Restores standard error (once) and answers what was written.
  std::string text();

 private:
  int saved_ = -1;
  int file_ = -1;
  std::string text_;
};

// Runs this test program again as a second process that takes the device lock of
// `dir`, holds it for `hold`, then releases it and ends. Answers once the lock is held.
class LockHolder {
 public:
  LockHolder(const std::string& dir, std::chrono::milliseconds hold);
  ~LockHolder();  // waits for the holder to end
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool holding() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Call from main() first: in the holder process this holds the lock and never returns.
void run_lock_holder_if_asked();

// The stamp file's text, or none when it does not exist.
std::optional<std::string> stamp_text(const std::string& dir);
void write_stamp_text(const std::string& dir, const std::string& text);

// The raw secret text of the record's item, none when there is no item; the store's
// error text is turned into "<error>".
std::optional<std::string> stored_text(const signin::SigninContext& context);

// The reply bodies of the stand-in origin.
std::string ticket_body(const std::string& ticket = kTicket);
std::string session_body(const std::string& user_id, const std::string& refresh = kRefresh);

// A JSON reply (application/json) with this status and body.
test_origin::Response json_reply(unsigned status, std::string body);

// Routes the ticket and client-session endpoints to fixed replies, and the logout
// endpoint to 200 {}.
void route_sign_in(test_origin::Origin& origin, test_origin::Response ticket, test_origin::Response session);

// The requests the origin received for one path.
std::vector<test_origin::Request> requests_to(const test_origin::Origin& origin, const std::string& path);

// Locks the secret store's default collection, as a screen lock would.
bool lock_default_collection();

}  // namespace ops_test
