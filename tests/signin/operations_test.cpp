// The sign-in operations (mint, adopt, sign-out, forget) against a real gnome-keyring
// in the sandbox's private session bus and the stand-in HTTPS origin, with the device
// lock held by real second processes. The sandbox maps the build's origin name to
// 127.0.0.1 and trusts the test CA.
//
// Suites, each run in a sandbox of its own (see CMakeLists.txt):
//   Operations      unlocked keyring
//   OperationsLocked   the keyring's collection gets locked on the way
//   OperationsNoStore  no session bus, so no secret store at all
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "signin/src/clock.h"
#include "signin/src/forget.h"
#include "signin/src/mint_adopt.h"
#include "signin/src/secret_entry.h"
#include "signin/src/shared_record.h"
#include "signin/src/sign_out.h"
#include "signin/src/signin_context.h"
#include "signin/src/signin_log.h"
#include "tests/origin/test_origin.h"
#include "tests/signin/operations_support.h"
#include "tests/signin/signin_settings.h"

namespace {

using namespace std::chrono_literals;
using namespace ops_test;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The port HTTPS uses when a URL names none.
constexpr std::uint16_t kHttpsPort = 443;

// The stand-in origin for the whole program; restarted after a case that stops it.
std::unique_ptr<test_origin::Origin>& origin_slot() {
  // A function-local static is built on first use, so the holder process that main() diverts early
  // never creates an origin.
  static std::unique_ptr<test_origin::Origin> origin;
  return origin;
}

// Starts the origin on first use and again after stop_origin(), so merely calling this function
// brings a stopped origin back. A failed start is reported with EXPECT, because gtest's ASSERT
// macros only work in functions that return void.
test_origin::Origin& origin() {
  auto& slot = origin_slot();
  if (!slot) {
    slot = std::make_unique<test_origin::Origin>();
    auto started = slot->start(kHttpsPort);
    EXPECT_TRUE(started) << started.error();
  }
  return *slot;
}

// Destroys the origin along with its routes and its request list. References obtained from
// origin() are dangling afterwards, and the next origin() call yields a new object that has to be
// given its routes again.
void stop_origin() { origin_slot().reset(); }

// A record of someone else, stored before a call; answers its text.
std::string store_old_record(const signin::SigninContext& c) {
  auto record = signin::new_shared_record("old-user", kOldRefresh);
  std::string text = signin::shared_record_json(*record);
  auto stored = signin::store_secret(c, text);
  EXPECT_TRUE(stored) << stored.error();
  return text;
}

// The exact text of one log line, newline included. Tests compare it with the whole captured
// output, so any extra line on standard error fails them too.
std::string line(const std::string& message) { return "[kesta-signin] " + message + "\n"; }

// Flattens both levels of a job's result into one word: the error text, or "true" or "false" for
// the value. Tables can then state each expected outcome as a single string.
std::string outcome_word(const std::expected<bool, std::string>& outcome) {
  if (!outcome) return outcome.error();
  return *outcome ? "true" : "false";
}

// Tests that need a working, unlocked keyring. The keyring and the origin outlive each test, so
// the fixture clears both sides before the body runs, while the directory is new for each test.
class Operations : public ::testing::Test {
 protected:
  // The deletion must succeed even when no item is stored, which is the usual state after the
  // previous TearDown. ASSERT is used here so that a keyring that does not work stops the test
  // before its body runs.
  void SetUp() override {
    origin().clear_requests();
    route_sign_in(origin(), json_reply(200, ticket_body()), json_reply(200, session_body("user-42")));
    ASSERT_TRUE(signin::delete_secret(context_));
  }
  void TearDown() override {
    (void)signin::delete_secret(context_);
    // Brings the origin back if the body stopped it and ended before its own restart.
    if (!origin_slot()) origin();
  }

  // Must stay declared before context_, whose initializer reads temp_.dir; members are initialized
  // in declaration order.
  TempDir temp_;
  signin::SigninContext context_ = signin::new_signin_context(ops_test::build_settings(), temp_.dir);
};

TEST_F(Operations, MintStoresTheSessionsRecordInPlaceOfAnotherUsers) {
  store_old_record(context_);
  // Two blanks before and one after. With the blank that follows "Bearer", the header expected
  // below therefore has three in a row.
  const std::string access = "  " + kAccess + " ";
  StderrCapture err;
  // The two clock readings bracket the call, so the record's updated_at can be checked without
  // knowing the exact time.
  auto before = signin::now_millis();
  auto result = signin::mint_blocking(ops_test::build_settings(), temp_.dir, access);
  auto after = signin::now_millis();
  std::string log = err.text();

  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(*result);
  EXPECT_EQ(log, line("mint: shared record written"));
  auto record = signin::read_shared_record(context_);
  // Two levels are checked: the read itself succeeded, and it found a record. An empty store would
  // pass the first and fail the second.
  ASSERT_TRUE(record && record->has_value());
  EXPECT_EQ((*record)->user_id, "user-42");
  EXPECT_EQ((*record)->refresh_token, kRefresh);
  EXPECT_GE((*record)->updated_at, before);
  EXPECT_LE((*record)->updated_at, after);
  // Compares the raw item with the parsed record written out again, so the stored text holds
  // nothing beyond what the reader understands.
  EXPECT_EQ(stored_text(context_), signin::shared_record_json(**record));

  auto tickets = requests_to(origin(), "/api/sso/ticket");
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0].method, "POST");
  // The blanks around the page's token are sent; the server's parser drops only the
  // trailing one of a header value.
  EXPECT_EQ(tickets[0].header("Authorization").value_or(""), "Bearer   " + kAccess);
  EXPECT_EQ(tickets[0].body, R"({"panel":"zuvo-desktop"})");
  auto sessions = requests_to(origin(), "/api/sso/client-session");
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].body, R"({"ticket":")" + kTicket + R"("})");
  EXPECT_TRUE(requests_to(origin(), "/api/auth/logout").empty()) << "no logout for the old record";
  // Two requests in total, matching the two counted above, mean that no other path was called.
  EXPECT_EQ(origin().requests().size(), 2u);

  // The lock file is gone once the call has returned.
  EXPECT_FALSE(fs::exists(temp_.dir + "/device.lock"));
  EXPECT_FALSE(stamp_text(temp_.dir)) << "signing in writes no stamp";
}

// Adopting starts from a ticket that already exists, so the ticket endpoint is never asked and
// only the session request is sent. The blank and the tab around the ticket must reach the origin
// untouched.
TEST_F(Operations, AdoptStoresTheSessionOfTheTicketAsGiven) {
  const std::string ticket = " " + kTicket + "\t";
  StderrCapture err;
  auto result = signin::adopt_blocking(ops_test::build_settings(), temp_.dir, ticket);
  std::string log = err.text();

  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(*result);
  EXPECT_EQ(log, line("adopt: shared record written"));
  auto record = signin::read_shared_record(context_);
  ASSERT_TRUE(record && record->has_value());
  EXPECT_EQ((*record)->user_id, "user-42");
  EXPECT_TRUE(requests_to(origin(), "/api/sso/ticket").empty());
  auto sessions = requests_to(origin(), "/api/sso/client-session");
  ASSERT_EQ(sessions.size(), 1u);
  // In the raw string, \t is a backslash and a letter: the JSON escape of the tab that ends the
  // ticket.
  EXPECT_EQ(sessions[0].body, R"({"ticket":" )" + kTicket + R"(\t"})");
  EXPECT_FALSE(fs::exists(temp_.dir + "/device.lock"));
}

// Each row makes one step fail and gives the resulting word, plus the number of requests per
// endpoint, which shows how far the call got. For example, "session 403" has counts 1 and 1
// because the ticket was obtained first, while "ticket 401" has 1 and 0. A ticket of 15 bytes is a
// "bad-reply", but a refresh token of 15 bytes gives "no-vault": that session reply is accepted
// and only the storing of its record is refused.
TEST_F(Operations, FailedSignInsLeaveTheStoredRecord) {
  enum class Op { Mint, Adopt };
  struct Case {
    const char* name;
    Op op;
    std::string text;
    test_origin::Response ticket;
    test_origin::Response session;
    std::string word;
    size_t ticket_requests;
    size_t session_requests;
    // Defaults to false, so only the rows that stop the origin have to set it.
    bool origin_down = false;
  };
  const std::string blanks = " \t\r\n\xe3\x80\x80\xc2\xa0";  // with U+3000 and U+00A0
  const auto ok_ticket = json_reply(200, ticket_body());
  const auto ok_session = json_reply(200, session_body("user-42"));
  const Case cases[] = {
      {"blank access", Op::Mint, blanks, ok_ticket, ok_session, "bad-token", 0, 0},
      {"empty access", Op::Mint, "", ok_ticket, ok_session, "bad-token", 0, 0},
      {"blank ticket", Op::Adopt, blanks, ok_ticket, ok_session, "bad-ticket", 0, 0},
      {"ticket 401", Op::Mint, kAccess, json_reply(401, ticket_body()), ok_session, "refused", 1, 0},
      {"ticket 403", Op::Mint, kAccess, json_reply(403, ""), ok_session, "refused", 1, 0},
      {"ticket 500", Op::Mint, kAccess, json_reply(500, ticket_body()), ok_session, "unavailable", 1, 0},
      {"ticket not JSON", Op::Mint, kAccess, json_reply(200, "<html>"), ok_session, "bad-reply", 1, 0},
      {"ticket of 15 bytes", Op::Mint, kAccess, json_reply(200, ticket_body("0123456789abcde")), ok_session,
       "bad-reply", 1, 0},
      {"session 403", Op::Mint, kAccess, ok_ticket, json_reply(403, ""), "refused", 1, 1},
      {"session 503", Op::Mint, kAccess, ok_ticket, json_reply(503, ""), "unavailable", 1, 1},
      {"session without refresh token", Op::Mint, kAccess, ok_ticket,
       json_reply(200, R"({"user":{"id":"u"},"token":"t"})"), "bad-reply", 1, 1},
      {"user id of 65 bytes", Op::Mint, kAccess, ok_ticket, json_reply(200, session_body(std::string(65, 'u'))),
       "no-vault", 1, 1},
      {"user id with a dot", Op::Mint, kAccess, ok_ticket, json_reply(200, session_body("user.42")), "no-vault", 1, 1},
      {"refresh token of 15 bytes", Op::Mint, kAccess, ok_ticket,
       json_reply(200, session_body("user-42", "0123456789abcde")), "no-vault", 1, 1},
      {"adopt, session 401", Op::Adopt, kTicket, ok_ticket, json_reply(401, ""), "refused", 0, 1},
      {"adopt, session not JSON", Op::Adopt, kTicket, ok_ticket, json_reply(200, "[]"), "bad-reply", 0, 1},
      {"adopt, user id of 65 bytes", Op::Adopt, kTicket, ok_ticket, json_reply(200, session_body(std::string(65, 'u'))),
       "no-vault", 0, 1},
      {"mint, origin down", Op::Mint, kAccess, ok_ticket, ok_session, "unavailable", 0, 0, true},
      {"adopt, origin down", Op::Adopt, kTicket, ok_ticket, ok_session, "unavailable", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory per case, so the check below on whether the call created it starts from a
    // directory that does not exist.
    TempDir temp;
    auto ctx = signin::new_signin_context(ops_test::build_settings(), temp.dir);
    std::string old = store_old_record(ctx);
    origin().clear_requests();
    route_sign_in(origin(), c.ticket, c.session);
    // Stopping comes last, since clear_requests() and route_sign_in() go through origin(), which
    // would start it again. Nothing may call origin() between here and the end of the job.
    if (c.origin_down) stop_origin();

    StderrCapture err;
    auto result = c.op == Op::Mint ? signin::mint_blocking(ops_test::build_settings(), temp.dir, c.text)
                                   : signin::adopt_blocking(ops_test::build_settings(), temp.dir, c.text);
    std::string log = err.text();

    EXPECT_EQ(outcome_word(result), c.word);
    EXPECT_EQ(log, line(std::string(c.op == Op::Mint ? "mint: " : "adopt: ") + c.word));
    EXPECT_EQ(stored_text(ctx), old) << "the record stays as it was";
    // With the origin stopped, its request list is gone as well, so there is nothing to count; the
    // call only restarts it for the next case.
    if (c.origin_down) {
      origin();
    } else {
      EXPECT_EQ(requests_to(origin(), "/api/sso/ticket").size(), c.ticket_requests);
      EXPECT_EQ(requests_to(origin(), "/api/sso/client-session").size(), c.session_requests);
    }
    EXPECT_FALSE(fs::exists(temp.dir + "/device.lock"));
    // A blank argument takes no lock, so the directory is not even created.
    bool blank = c.word == "bad-token" || c.word == "bad-ticket";
    // Every other case takes the lock before anything fails, even with the origin down, and taking
    // it creates the directory.
    EXPECT_EQ(fs::exists(temp.dir), !blank);
    EXPECT_EQ(log.find(kOldRefresh), std::string::npos);
    ASSERT_TRUE(signin::delete_secret(ctx));
  }
}

// The job's outcome as a word, run in `dir`.
using Job = std::function<std::expected<bool, std::string>(const std::string& dir)>;
// A job bound to the build's settings and fixed input, so that only the directory varies. The name
// is also the trace label, and expect_every_job_gives_no_vault() picks the expected request count
// by it.
struct NamedJob {
  const char* name;  // as the log line begins
  Job run;
};
const NamedJob kJobs[] = {
    {"mint", [](const std::string& d) { return signin::mint_blocking(ops_test::build_settings(), d, kAccess); }},
    {"adopt", [](const std::string& d) { return signin::adopt_blocking(ops_test::build_settings(), d, kTicket); }},
    {"forget", [](const std::string& d) { return signin::forget_blocking(ops_test::build_settings(), d); }},
};

// The holder keeps the lock for 4.5 s and a job gives up after about 3 s, so the lock is still
// held when "busy" is returned, with some 1.5 s to spare. Each holder's destructor waits for its
// process to end, so the next job meets a new holder and not a leftover one.
TEST_F(Operations, LockHeldByAnotherProcessGivesBusyAfterTheWait) {
  for (const NamedJob& job : kJobs) {
    SCOPED_TRACE(job.name);
    std::string old = store_old_record(context_);
    origin().clear_requests();
    // The constructor returns only once the lock is held, so the job cannot get in first.
    LockHolder holder(temp_.dir, 4500ms);
    ASSERT_TRUE(holder.holding());

    StderrCapture err;
    auto start = Clock::now();
    auto result = job.run(temp_.dir);
    auto waited = Clock::now() - start;
    std::string log = err.text();

    EXPECT_EQ(outcome_word(result), "busy");
    EXPECT_EQ(log, line(std::string(job.name) + ": busy"));
    EXPECT_GE(waited, 3s) << "the whole wait is used";
    // The lock is taken before any network traffic, so a busy job has sent nothing.
    EXPECT_TRUE(origin().requests().empty());
    EXPECT_EQ(stored_text(context_), old);
    EXPECT_FALSE(stamp_text(temp_.dir));
    EXPECT_TRUE(fs::exists(temp_.dir + "/device.lock")) << "the holder's file is left alone";
  }
}

TEST_F(Operations, SignInDirectoryThatCannotBeMadeGivesBusy) {
  // The directory would lie below a regular file.
  std::string file = temp_.base + "/plain-file";
  // An empty regular file is enough: no directory can be created beneath it.
  std::FILE* f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  std::string dir = file + "/kesta-signin-test";
  for (const NamedJob& job : kJobs) {
    SCOPED_TRACE(job.name);
    std::string old = store_old_record(context_);
    origin().clear_requests();
    StderrCapture err;
    auto start = Clock::now();
    auto result = job.run(dir);
    auto elapsed = Clock::now() - start;
    EXPECT_EQ(outcome_word(result), "busy");
    EXPECT_EQ(err.text(), line(std::string(job.name) + ": busy"));
    // Three seconds is the full wait for a held lock, so finishing sooner shows that this failure
    // is not retried until the time runs out.
    EXPECT_LT(elapsed, 3s) << "no waiting on a lock that can never be made";
    EXPECT_TRUE(origin().requests().empty());
    EXPECT_EQ(stored_text(context_), old);
  }
}

TEST_F(Operations, JobsOfOneProcessExcludeEachOther) {
  // The mint holds the lock while the ticket reply takes 4 s; a forget started meanwhile
  // waits 3 s, then gives up.
  auto slow = json_reply(200, ticket_body());
  // Longer than the 3 s a waiting job allows, so the forget gives up about one second before the
  // mint can go on.
  slow.delay = 4s;
  route_sign_in(origin(), slow, json_reply(200, session_body("user-42")));
  StderrCapture err;
  std::expected<bool, std::string> minted;
  std::thread mint([&] { minted = signin::mint_blocking(ops_test::build_settings(), temp_.dir, kAccess); });
  // The arrival of the ticket request proves that the mint already holds the lock, since it is
  // taken before the first request. Without this wait the forget might get the lock first.
  ASSERT_TRUE(origin().wait_for_request([](auto& r) { return r.path == "/api/sso/ticket"; }, 5s));
  auto forgot = signin::forget_blocking(ops_test::build_settings(), temp_.dir);
  // The join has to come before minted is read and before the capture ends: the thread writes the
  // one and logs to the other.
  mint.join();
  std::string log = err.text();

  EXPECT_EQ(outcome_word(forgot), "busy");
  EXPECT_EQ(outcome_word(minted), "true");
  // The order is fixed by the times: the forget gives up after 3 s, the mint is answered after 4
  // s.
  EXPECT_EQ(log, line("forget: busy") + line("mint: shared record written"));
  auto record = signin::read_shared_record(context_);
  ASSERT_TRUE(record && record->has_value());
  EXPECT_EQ((*record)->user_id, "user-42");
}

// Covers what was stored, how the logout went and which stamp existed before. The item is deleted
// in every case, whatever the logout answers, but only a readable record gives "true" and causes a
// logout request. The new stamp is the current time or the previous stamp plus one, whichever is
// larger, and it stops at the largest 64-bit value.
TEST_F(Operations, SignOutRemovesTheRecordAndWritesANewStamp) {
  enum class Stored { Nothing, Record, Text };
  enum class Logout { Ok, Error, Refused, Down };
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // One day ahead in milliseconds, so the current time cannot catch up with it during the test.
  const std::int64_t future = signin::now_millis() + 86'400'000;
  struct Case {
    const char* name;
    Stored stored;
    std::string text;  // for Stored::Text
    Logout logout;
    std::optional<std::string> previous_stamp;   // none: no stamp file
    std::optional<std::int64_t> expected_stamp;  // none: the current time
  };
  // A previous stamp of 17 is far in the past, so the current time is expected; one that lies a
  // day ahead must become that value plus one; the largest value stays, since adding one would
  // overflow; "soon" counts as no stamp. The text with U+0000 is a complete JSON object followed
  // by a zero byte and an "x", so a reader that stopped at the zero byte would take it for a
  // record.
  const Case cases[] = {
      {"record", Stored::Record, "", Logout::Ok, std::nullopt, std::nullopt},
      {"record, logout answers 500", Stored::Record, "", Logout::Error, "17\n", std::nullopt},
      {"record, logout refused", Stored::Record, "", Logout::Refused, std::nullopt, std::nullopt},
      {"record, origin down", Stored::Record, "", Logout::Down, std::nullopt, std::nullopt},
      {"no record", Stored::Nothing, "", Logout::Ok, std::nullopt, std::nullopt},
      {"stored text not JSON", Stored::Text, "{not json", Logout::Ok, std::nullopt, std::nullopt},
      {"stored text holding U+0000", Stored::Text,
       R"({"v":1,"user_id":"u","refresh_token":")" + kRefresh + R"("})" + std::string("\0x", 2), Logout::Ok,
       std::nullopt, std::nullopt},
      {"stored record of version 2", Stored::Text, R"({"v":2,"user_id":"u","refresh_token":")" + kRefresh + R"("})",
       Logout::Ok, std::nullopt, std::nullopt},
      {"previous stamp in the future", Stored::Record, "", Logout::Ok, std::to_string(future) + "\n", future + 1},
      {"previous stamp not a number", Stored::Nothing, "", Logout::Ok, "soon\n", std::nullopt},
      {"previous stamp the largest", Stored::Nothing, "", Logout::Ok, std::to_string(kMax) + "\n", kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    auto ctx = signin::new_signin_context(ops_test::build_settings(), temp.dir);
    if (c.stored == Stored::Record) store_old_record(ctx);
    if (c.stored == Stored::Text) {
      ASSERT_TRUE(signin::store_secret(ctx, c.text));
    }
    if (c.previous_stamp) write_stamp_text(temp.dir, *c.previous_stamp);
    origin().clear_requests();
    // Ok and Down both get 200 here; for Down the route vanishes with the origin two lines later.
    unsigned status = c.logout == Logout::Error ? 500 : c.logout == Logout::Refused ? 401 : 200;
    origin().route("/api/auth/logout", [status](const test_origin::Request&) { return json_reply(status, "{}"); });
    if (c.logout == Logout::Down) stop_origin();

    StderrCapture err;
    auto before = signin::now_millis();
    auto result = signin::forget_blocking(ops_test::build_settings(), temp.dir);
    auto after = signin::now_millis();
    std::string log = err.text();

    // Text that cannot be read as a record counts as none: the outcome is "false" although the
    // item is removed.
    bool had_record = c.stored == Stored::Record;
    EXPECT_EQ(outcome_word(result), had_record ? "true" : "false");
    EXPECT_EQ(log, line(had_record ? "forget: record removed" : "forget: no record"));
    EXPECT_EQ(stored_text(ctx), std::nullopt) << "the item is gone";
    if (c.logout == Logout::Down) {
      origin();
    } else {
      auto logouts = requests_to(origin(), "/api/auth/logout");
      if (had_record) {
        ASSERT_EQ(logouts.size(), 1u);
        EXPECT_EQ(logouts[0].method, "POST");
        EXPECT_EQ(logouts[0].body, R"({"everywhere":true,"refreshToken":")" + kOldRefresh + R"("})");
      } else {
        EXPECT_TRUE(logouts.empty());
      }
      // The total equals the logout count, so no other endpoint was called.
      EXPECT_EQ(origin().requests().size(), logouts.size());
    }
    auto stamp = stamp_text(temp.dir);
    ASSERT_TRUE(stamp);
    ASSERT_TRUE(stamp->ends_with('\n')) << *stamp;
    std::int64_t value = std::stoll(stamp->substr(0, stamp->size() - 1));
    // Writing the number out again must give the same text, which rules out leading zeros, a plus
    // sign or blanks. "017", for instance, would parse as 17 and fail here.
    EXPECT_EQ(std::to_string(value) + "\n", *stamp);
    if (c.expected_stamp) {
      EXPECT_EQ(value, *c.expected_stamp);
    } else {
      EXPECT_GE(value, before);
      EXPECT_LE(value, after);
    }
    EXPECT_FALSE(fs::exists(temp.dir + "/device.lock"));
    EXPECT_EQ(log.find(kOldRefresh), std::string::npos);
  }
}

// Five calls can easily fall within the same millisecond, so strictly growing stamps depend on the
// rule that a new stamp is at least the previous one plus one. Only the first call finds a record,
// hence one "true" and a single logout request.
TEST_F(Operations, SignOutsInARowLeaveGrowingStampsAndLogNothing) {
  store_old_record(context_);
  std::vector<std::int64_t> stamps;
  std::vector<bool> removed;
  StderrCapture err;
  for (int i = 0; i < 5; ++i) {
    auto result = signin::sign_out(context_);
    ASSERT_TRUE(result) << result.error().word();
    removed.push_back(*result);
    // A missing stamp file reads as 0 instead of making stoll throw; after an earlier stamp, that
    // 0 fails the growth check below.
    stamps.push_back(std::stoll(stamp_text(temp_.dir).value_or("0")));
  }
  EXPECT_EQ(err.text(), "") << "sign_out itself logs nothing";
  EXPECT_EQ(removed, (std::vector<bool>{true, false, false, false, false}));
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]);
  EXPECT_EQ(requests_to(origin(), "/api/auth/logout").size(), 1u);
}

// Needs neither the keyring nor the origin, hence no fixture. Eight threads write 300 lines each,
// and all 2400 must come out unbroken.
TEST(OperationsLog, ConcurrentLinesStayWhole) {
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  StderrCapture err;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      // Each thread has its own letter and its own length: thread 0 writes 200 times "a", thread 7
      // writes 207 times "h". A line pieced together from two threads shows up as mixed letters or
      // as a length that does not fit its letter.
      std::string message = "mint: " + std::string(200 + t, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) signin::log_signin_line(message);
    });
  for (auto& thread : threads) thread.join();
  std::string text = err.text();
  int count = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // Text left without a newline would be a line that was cut off.
    ASSERT_NE(end, std::string::npos);
    std::string one = text.substr(at, end - at);
    ASSERT_TRUE(one.starts_with("[kesta-signin] mint: ")) << one.substr(0, 40);
    // 21 is the length of the prefix checked just above, so only the thread's letters remain.
    std::string rest = one.substr(21);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest, std::string(rest.size(), rest[0]));
    // Derives the length from the letter: "c" is two past "a", so 202 are expected.
    EXPECT_EQ(rest.size(), 200u + static_cast<size_t>(rest[0] - 'a'));
    ++count;
    at = end + 1;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

// --- the secret store fails ------------------------------------------------------------

class OperationsLocked : public ::testing::Test {
 protected:
  // Unlike the Operations fixture, this one does not touch the secret store, because in these
  // suites it may be locked or absent and a deletion would fail.
  void SetUp() override {
    origin().clear_requests();
    route_sign_in(origin(), json_reply(200, ticket_body()), json_reply(200, session_body("user-42")));
  }

  // Every job fails with "no-vault" and its log line, leaving the stamp "1234" and no lock
  // file. Mint and adopt learn of the store only when they write; a sign-out reads first
  // and sends nothing.
  void expect_every_job_gives_no_vault() {
    // The caller must have written the stamp "1234" and made the store unusable beforehand. A mint
    // sends its ticket and session requests before it tries to store, an adopt only the session
    // request, and a forget fails while reading, before any request; hence 2, 1 and 0.
    for (const NamedJob& job : kJobs) {
      SCOPED_TRACE(job.name);
      origin().clear_requests();
      StderrCapture err;
      auto result = job.run(temp_.dir);
      EXPECT_EQ(outcome_word(result), "no-vault");
      EXPECT_EQ(err.text(), line(std::string(job.name) + ": no-vault"));
      const std::string name = job.name;
      const size_t expected = name == "mint" ? 2 : name == "adopt" ? 1 : 0;
      EXPECT_EQ(origin().requests().size(), expected);
      EXPECT_EQ(stamp_text(temp_.dir), "1234\n");
      EXPECT_FALSE(fs::exists(temp_.dir + "/device.lock"));
    }
  }

  // Declared before context_ for its directory; the SetUp of the derived fixture uses its base
  // folder too.
  TempDir temp_;
  signin::SigninContext context_ = signin::new_signin_context(ops_test::build_settings(), temp_.dir);
};

// The store goes locked while the logout request is on its way: the record was read,
// but its deletion is refused.
TEST_F(OperationsLocked, RefusedDeletionWritesNoStamp) {
  store_old_record(context_);
  write_stamp_text(temp_.dir, "1234\n");
  // Atomic because the origin's handler sets it while this thread is busy inside
  // forget_blocking().
  std::atomic<bool> locked = false;
  // Takes the place of the logout route from SetUp. The collection is locked before the reply is
  // returned, so by the time the forget goes on to delete, the store already refuses. The handler
  // refers to a local variable and so must not run after this test; the next SetUp routes the
  // logout afresh.
  origin().route("/api/auth/logout", [&locked](const test_origin::Request&) {
    locked = lock_default_collection();
    return json_reply(200, "{}");
  });
  StderrCapture err;
  auto result = signin::forget_blocking(ops_test::build_settings(), temp_.dir);
  std::string log = err.text();
  // Without the lock the deletion would succeed and the checks below would say nothing about a
  // refusal.
  ASSERT_TRUE(locked) << "the collection could not be locked";
  EXPECT_EQ(outcome_word(result), "no-vault");
  EXPECT_EQ(log, line("forget: no-vault"));
  EXPECT_EQ(requests_to(origin(), "/api/auth/logout").size(), 1u) << "the logout was already sent";
  // The old stamp stays: a new one is written only after the deletion has succeeded.
  EXPECT_EQ(stamp_text(temp_.dir), "1234\n");
  EXPECT_FALSE(fs::exists(temp_.dir + "/device.lock"));
}

// The result of storing is ignored because the test above leaves the collection locked, and this
// test may run after it in the same sandbox. Only the locking itself has to succeed.
TEST_F(OperationsLocked, LockedStoreGivesNoVault) {
  // A record that the lock now hides.
  (void)signin::store_secret(context_, "{}");
  ASSERT_TRUE(lock_default_collection());
  write_stamp_text(temp_.dir, "1234\n");

  expect_every_job_gives_no_vault();
}

// Repeats the checks of the locked store with no session bus to reach. The changed environment
// lasts for the rest of the process, which is one reason to keep this suite apart from those that
// need the keyring.
class OperationsNoStore : public OperationsLocked {
 protected:
  // Unsetting the bus address is not enough, since D-Bus clients may fall back to a socket named
  // "bus" in XDG_RUNTIME_DIR. Pointing that at the test's own folder, which has no such socket,
  // closes that way as well.
  void SetUp() override {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", temp_.base.c_str(), 1);
    // Runs after the environment has been changed, so the shared preparation already sees it.
    OperationsLocked::SetUp();
  }
};

TEST_F(OperationsNoStore, AbsentStoreGivesNoVault) {
  write_stamp_text(temp_.dir, "1234\n");
  expect_every_job_gives_no_vault();
  // sign_out answers the variant itself.
  auto result = signin::sign_out(context_);
  ASSERT_FALSE(result);
  // The blocking jobs turn errors into words; sign_out() gives the error value itself, so it is
  // compared as a value.
  EXPECT_EQ(result.error(), signin::SigninError::no_vault());
}

}  // namespace

int main(int argc, char** argv) {
  // Has to stay first: in the process started by LockHolder it does not return, so that process
  // never runs any tests.
  ops_test::run_lock_holder_if_asked();
  ::testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  // Stops the origin while main() is still running instead of leaving it to the destruction of
  // statics at exit.
  stop_origin();
  return status;
}
