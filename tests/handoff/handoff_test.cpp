// The start-up hand-off of the real program: the secret store seeded by the test, the
// stand-in origin answering the refresh and ticket requests, and what the main window
// then loads, seen at the origin. The sign-in directory is the test's own.
#include <gtest/gtest.h>

#include <filesystem>

#include "signin/src/last_signed_out_seen.h"
#include "signin/src/secret_entry.h"
#include "signin/src/shared_record.h"
#include "signin/src/signin_context.h"
#include "src/signin/startup_handoff.h"
#include "tests/handoff/handoff_support.h"
#include "tests/signin/signin_settings.h"

using namespace std::chrono_literals;
using handoff_test::Seed;
namespace ops = ops_test;

namespace {

// The path and query of kPanelAddress, percent-encoded as the value of `next`: "/" is %2F, "?"
// %3F, "=" %3D and "&" %26, so the "&sv=" inside it cannot split the session address's own query.
const std::string kPanelNext = "%2Fapp%2Fvantrel%3Fstandalone%3D1%26sv%3D1.0.0.13";
// The three escaped bytes are the UTF-8 form of one arrow character, so the line has two more
// bytes than characters.
const std::string kDoneLine = "[kesta-signin] start: shared session \xE2\x86\x92 ticket hand-off\n";

std::string fallback_line(const std::string& word) { return "[kesta-signin] start: own sign-in (" + word + ")\n"; }

// The refresh token is a parameter so that a case can answer with one the program will not store.
// The access token stays kNewAccess, which the ticket request must then carry.
test_origin::Response refresh_reply(const std::string& refresh = ops::kRefresh) {
  return ops::json_reply(200, R"({"token":")" + handoff_test::kNewAccess + R"(","refreshToken":")" + refresh + R"("})");
}

// What the store holds after the run.
enum class Store { Unchanged, Deleted, Rotated };

// One row of the table: what the store and the origin offer, and what must follow. `line` also
// steers the test: kDoneLine means the session address must be opened, another line means the
// plain start address must be.
struct HandoffCase {
  const char* name;
  Seed seed;
  test_origin::Response refresh;
  test_origin::Response ticket;
  std::optional<std::string> shared_signin;
  std::string line;  // the one sign-in report line
  Store store;
  std::size_t refreshes, tickets;  // requests that reached the origin
};

// Ties the test and the program to one sign-in directory: context_ is built on dir_, and the tests
// hand the same path to the child through run_env.
class HandoffTest : public ::testing::TestWithParam<HandoffCase> {
 protected:
  void SetUp() override {
    context_ =
        std::make_unique<signin::SigninContext>(signin::new_signin_context(ops_test::build_settings(), dir_.dir));
  }
  // Deletes the stored item through the context that seeded it, so that no record reaches the next
  // test.
  void TearDown() override { (void)signin::delete_secret(*context_); }

  ops::TempDir dir_;
  std::unique_ptr<signin::SigninContext> context_;
};

// Runs one row: origin and store are prepared, the program is started, and the page it asks for
// shows how the hand-off ended. The report line, the requests, the store and the directory are
// checked after that.
TEST_P(HandoffTest, LoadsWhatTheHandoffAnswers) {
  const HandoffCase& c = GetParam();
  handoff_test::reset_origin(c.refresh, c.ticket);
  handoff_test::seed_store(*context_, c.seed);
  // Read after seeding, because Store::Unchanged compares the final text with this one. With
  // Seed::None both are empty, so the comparison then proves that the run stored nothing.
  std::optional<std::string> before = ops::stored_text(*context_);

  handoff_test::ProgramRun program(handoff_test::kProgram, {handoff_test::kProgram},
                                   handoff_test::run_env(dir_.dir, c.shared_signin));
  ASSERT_TRUE(program.started());
  const bool session = c.line == kDoneLine;
  if (session) {
    // The window asks for its page once the hand-off is settled, so when this request or the plain
    // panel request is seen, the report line and the request counts checked below are final.
    auto opened = handoff_test::wait_for_path("/api/sso/session");
    ASSERT_TRUE(opened) << program.err();
    EXPECT_EQ(opened->host, "app.kesta.example");
    EXPECT_EQ(opened->query, "ticket=" + ops::kTicket + "&next=" + kPanelNext);
    // The page signed in by the session address still sees the start address.
    auto report = handoff_test::wait_for_path("/handoff/report");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->query, "panel=https%3A%2F%2Fapp.kesta.example%2Fapp%2Fvantrel%3Fstandalone%3D1%26sv%3D1.0.0.13");
  } else {
    auto panel = handoff_test::wait_for_path("/app/vantrel");
    ASSERT_TRUE(panel) << program.err();
    EXPECT_EQ(panel->query, "standalone=1&sv=1.0.0.13");
    // The wait above shows that the panel was loaded; this shows that no session address was tried
    // as well.
    EXPECT_TRUE(ops::requests_to(handoff_test::origin(), "/api/sso/session").empty());
  }
  // Comparing the whole list fails on a missing or second report line too, not just on a wrong
  // one.
  EXPECT_EQ(handoff_test::signin_lines(program.err()), std::vector<std::string>{c.line});

  auto refreshes = ops::requests_to(handoff_test::origin(), "/api/auth/refresh");
  auto tickets = ops::requests_to(handoff_test::origin(), "/api/sso/ticket");
  // The sizes are asserted rather than expected because the checks below index element 0; a wrong
  // count has to end the test first.
  ASSERT_EQ(refreshes.size(), c.refreshes);
  ASSERT_EQ(tickets.size(), c.tickets);
  if (c.refreshes) {
    EXPECT_EQ(refreshes[0].body, R"({"refreshToken":")" + ops::kOldRefresh + R"("})");
  }
  // Only the access token of the refresh reply is spent on the ticket.
  if (c.tickets) {
    EXPECT_EQ(tickets[0].header("Authorization"), "Bearer " + handoff_test::kNewAccess);
  }

  std::optional<std::string> after = ops::stored_text(*context_);
  switch (c.store) {
    case Store::Unchanged:
      EXPECT_EQ(after, before);
      break;
    case Store::Deleted:
      EXPECT_EQ(after, std::nullopt);
      break;
    // The stored text must parse as a record again, keep the user id and hold the refresh token
    // from the reply in place of the old one.
    case Store::Rotated: {
      ASSERT_TRUE(after);
      auto record = signin::parse_shared_record(*after);
      ASSERT_TRUE(record) << *after;
      EXPECT_EQ(record->user_id, handoff_test::kUserId);
      EXPECT_EQ(record->refresh_token, ops::kRefresh);
      break;
    }
  }
  // With the switch off the directory must not even exist, so the fixture, the seeding and the
  // reading of the store may not create it either. In the other cases it must be there, failed
  // hand-offs included.
  if (c.shared_signin && c.line == "[kesta-signin] start: off\n") {
    EXPECT_FALSE(std::filesystem::exists(dir_.dir)) << "shared sign-in off touched the sign-in directory";
  } else {
    EXPECT_TRUE(std::filesystem::is_directory(dir_.dir));
  }
  // `program` is still in scope here, so the lock file has to be gone without the test having
  // ended the program.
  EXPECT_FALSE(std::filesystem::exists(dir_.dir + "/device.lock"));
}

const test_origin::Response kTicketOk = ops::json_reply(200, ops::ticket_body());
// For endpoints a case must not reach. Should a request arrive all the same, it gets a 500, and in
// the table the expected count of 0 fails.
const test_origin::Response kUnused = ops::json_reply(500, "{}");

// The store column follows how far a run got. A refresh answered with 401 or 403 deletes the
// record, while a 503 or an unusable reply leaves it alone. After a good refresh the new token is
// already stored, so a ticket answered with 503 or one of 15 bytes still ends as Rotated, and a
// ticket 403 deletes the record. A refresh token of 10 bytes is not stored and gives "no-vault".
// For the switch, "0" counts as off even with blanks around it, but "false" does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandoffTest,
    ::testing::Values(
        HandoffCase{"success", Seed::Record, refresh_reply(), kTicketOk, {}, kDoneLine, Store::Rotated, 1, 1},
        HandoffCase{"switch_off", Seed::Record, refresh_reply(), kTicketOk, "0", "[kesta-signin] start: off\n",
                    Store::Unchanged, 0, 0},
        HandoffCase{"switch_off_with_blanks", Seed::Record, refresh_reply(), kTicketOk, " 0 ",
                    "[kesta-signin] start: off\n", Store::Unchanged, 0, 0},
        HandoffCase{"switch_false_stays_on", Seed::Record, refresh_reply(), kTicketOk, "false", kDoneLine,
                    Store::Rotated, 1, 1},
        HandoffCase{"no_record", Seed::None, kUnused, kUnused, {}, fallback_line("no-record"), Store::Unchanged, 0, 0},
        HandoffCase{"record_failing_checks",
                    Seed::BadText,
                    kUnused,
                    kUnused,
                    {},
                    fallback_line("no-record"),
                    Store::Unchanged,
                    0,
                    0},
        HandoffCase{"record_holding_nul",
                    Seed::NulText,
                    kUnused,
                    kUnused,
                    {},
                    fallback_line("no-record"),
                    Store::Unchanged,
                    0,
                    0},
        HandoffCase{"refresh_401",
                    Seed::Record,
                    ops::json_reply(401, "{}"),
                    kTicketOk,
                    {},
                    fallback_line("refused"),
                    Store::Deleted,
                    1,
                    0},
        HandoffCase{"refresh_403",
                    Seed::Record,
                    ops::json_reply(403, "{}"),
                    kTicketOk,
                    {},
                    fallback_line("refused"),
                    Store::Deleted,
                    1,
                    0},
        HandoffCase{"refresh_503",
                    Seed::Record,
                    ops::json_reply(503, "{}"),
                    kTicketOk,
                    {},
                    fallback_line("offline"),
                    Store::Unchanged,
                    1,
                    0},
        HandoffCase{"refresh_not_json",
                    Seed::Record,
                    ops::json_reply(200, "not json"),
                    kTicketOk,
                    {},
                    fallback_line("offline"),
                    Store::Unchanged,
                    1,
                    0},
        HandoffCase{"refresh_without_refresh_token",
                    Seed::Record,
                    ops::json_reply(200, R"({"token":"new-access-token-from-refresh"})"),
                    kTicketOk,
                    {},
                    fallback_line("offline"),
                    Store::Unchanged,
                    1,
                    0},
        HandoffCase{"refresh_token_of_10_bytes",
                    Seed::Record,
                    refresh_reply("0123456789"),
                    kTicketOk,
                    {},
                    fallback_line("no-vault"),
                    Store::Unchanged,
                    1,
                    0},
        HandoffCase{"ticket_503",
                    Seed::Record,
                    refresh_reply(),
                    ops::json_reply(503, "{}"),
                    {},
                    fallback_line("offline"),
                    Store::Rotated,
                    1,
                    1},
        HandoffCase{"ticket_403",
                    Seed::Record,
                    refresh_reply(),
                    ops::json_reply(403, "{}"),
                    {},
                    fallback_line("refused"),
                    Store::Deleted,
                    1,
                    1},
        HandoffCase{"ticket_of_15_bytes",
                    Seed::Record,
                    refresh_reply(),
                    ops::json_reply(200, ops::ticket_body("0123456789abcde")),
                    {},
                    fallback_line("offline"),
                    Store::Rotated,
                    1,
                    1}),
    [](const auto& info) { return std::string(info.param.name); });

// A suite of its own for tests without a row of the table. They use TEST_F and have no parameter,
// so they must not call GetParam().
class HandoffOnce : public HandoffTest {};

TEST_F(HandoffOnce, RefusalLeavesNoRecordForTheNextStart) {
  handoff_test::seed_store(*context_, Seed::Record);
  // The order of the words is the test: the first start is refused and deletes the record, the
  // second finds none. Seeding inside the loop would make both runs end in "refused".
  for (const std::string& word : {std::string("refused"), std::string("no-record")}) {
    // Also forgets the first run's panel request, which could otherwise satisfy the wait of the
    // second run.
    handoff_test::reset_origin(ops::json_reply(401, "{}"), kUnused);
    handoff_test::ProgramRun program(handoff_test::kProgram, {handoff_test::kProgram}, handoff_test::run_env(dir_.dir));
    ASSERT_TRUE(handoff_test::wait_for_path("/app/vantrel")) << program.err();
    EXPECT_EQ(handoff_test::signin_lines(program.err()), std::vector<std::string>{fallback_line(word)});
  }
}

TEST_F(HandoffOnce, OwnStartAddressBecomesTheNextPath) {
  // Has a query, a raw space and a fragment, so that the encoding of each can be seen below.
  const std::string start = "https://app.kesta.example/window/globals.html?a=1&b=x y#top";
  handoff_test::reset_origin(refresh_reply(), kTicketOk);
  handoff_test::seed_store(*context_, Seed::Record);
  handoff_test::ProgramRun program(handoff_test::kProgram, {handoff_test::kProgram, start},
                                   handoff_test::run_env(dir_.dir));
  auto opened = handoff_test::wait_for_path("/api/sso/session");
  ASSERT_TRUE(opened) << program.err();
  // `next` starts at the path, without scheme and host, and keeps query and fragment: the space
  // becomes %20 and "#" becomes %23. The report further down holds the complete address instead.
  EXPECT_EQ(opened->query, "ticket=" + ops::kTicket + "&next=%2Fwindow%2Fglobals.html%3Fa%3D1%26b%3Dx%20y%23top");
  auto report = handoff_test::wait_for_path("/handoff/report");
  ASSERT_TRUE(report);
  EXPECT_EQ(report->query, "panel=https%3A%2F%2Fapp.kesta.example%2Fwindow%2Fglobals.html%3Fa%3D1%26b%3Dx%20y%23top");
}

TEST_F(HandoffOnce, LockHeldByAnotherShellGivesBusyAfterTheWait) {
  handoff_test::reset_origin(refresh_reply(), kTicketOk);
  handoff_test::seed_store(*context_, Seed::Record);
  // Held for 8 s, well beyond the wait measured below, so the program gives up while the lock is
  // still taken instead of getting it late.
  ops::LockHolder holder(dir_.dir, 8s);
  ASSERT_TRUE(holder.holding());
  auto start = std::chrono::steady_clock::now();
  handoff_test::ProgramRun program(handoff_test::kProgram, {handoff_test::kProgram}, handoff_test::run_env(dir_.dir));
  ASSERT_TRUE(handoff_test::wait_for_path("/app/vantrel")) << program.err();
  // A lower bound only: process start and page load add to the measured time, so an upper bound
  // would depend on the machine's speed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2900ms);
  EXPECT_EQ(handoff_test::signin_lines(program.err()), std::vector<std::string>{fallback_line("busy")});
  // The lock comes before the refresh: a run that does not get it sends no refresh token and
  // leaves the record as seeded.
  EXPECT_TRUE(ops::requests_to(handoff_test::origin(), "/api/auth/refresh").empty());
  EXPECT_EQ(ops::stored_text(*context_), handoff_test::seeded_record_text());
}

// Texts close to the sign-in flags are no flags: the window mode starts.
TEST_F(HandoffOnce, NearFlagsStartTheWindow) {
  // Each text misses a flag by one detail: an added value, upper case, a missing ending, a single
  // dash or a trailing blank. Matching by prefix, without regard to case or after trimming would
  // let some of them through.
  for (const char* text : {"--kesta-signin-state=1", "--KESTA-SIGNIN-STATE", "--kesta-signin", "--kesta-signout=yes",
                           "-kesta-signout", "--kesta-signout "}) {
    SCOPED_TRACE(text);
    handoff_test::reset_origin(kUnused, kUnused);
    // The switch is off, so these starts need no record and no replies from the refresh and ticket
    // routes.
    handoff_test::ProgramRun program(handoff_test::kProgram, {handoff_test::kProgram, text},
                                     handoff_test::run_env(dir_.dir, "0"));
    ASSERT_TRUE(handoff_test::wait_for_path("/app/vantrel")) << program.err();
    // A command-line mode would print its report and end; the window mode keeps running and prints
    // no "shared sign-in:" text.
    EXPECT_TRUE(program.running());
    EXPECT_EQ(program.out().find("shared sign-in:"), std::string::npos) << program.out();
  }
}

// In this process: the stamp found at start becomes the last one acted on, unless shared
// sign-in is off, and whatever the hand-off then brings.
TEST_F(HandoffOnce, StampAtStartIsTakenUnlessSwitchedOff) {
  handoff_test::reset_origin(kUnused, kUnused);
  ops::write_stamp_text(dir_.dir, "1700000000123\n");
  ::setenv("KESTA_SIGNIN_DIR", dir_.dir.c_str(), 1);
  ::setenv("KESTA_SHARED_SIGNIN", "0", 1);
  // The call with the switch off has to come first. The last stamp seen is state of this process,
  // and once the second call has set it, the 0 expected here could no longer be observed.
  EXPECT_EQ(kesta::startup_handoff(handoff_test::kPanelAddress), handoff_test::kPanelAddress);
  EXPECT_EQ(signin::last_signed_out_seen::load(), 0);

  ::unsetenv("KESTA_SHARED_SIGNIN");
  // Capturing starts after the first call, so the log holds the second call's line alone.
  ops::StderrCapture log;
  EXPECT_EQ(kesta::startup_handoff(handoff_test::kPanelAddress), handoff_test::kPanelAddress);
  EXPECT_EQ(log.text(), fallback_line("no-record"));
  // The hand-off ended in "no-record", yet the stamp was taken: the value is the file's number
  // without its line feed.
  EXPECT_EQ(signin::last_signed_out_seen::load(), 1700000000123);
  ::unsetenv("KESTA_SIGNIN_DIR");
}

TEST(HandoffLine, SuccessLineIsFortyOneBytes) {
  // 7 bytes of "start: ", 15 of "shared session ", 3 for the arrow and 16 of " ticket hand-off"
  // make 41. The size counts bytes, not characters.
  EXPECT_EQ(kesta::kHandoffDone.size(), 41u);
  // Offset 15 skips "[kesta-signin] ", and the length of 41 leaves out the closing line feed.
  EXPECT_EQ(std::string(kesta::kHandoffDone), kDoneLine.substr(15, 41));
}

// Without a session bus the store cannot be read.
TEST(HandoffNoStore, StoreErrorGivesNoVault) {
  ops::TempDir dir;
  ::setenv("KESTA_SIGNIN_DIR", dir.dir.c_str(), 1);
  ops::StderrCapture log;
  EXPECT_EQ(kesta::startup_handoff(handoff_test::kPanelAddress), handoff_test::kPanelAddress);
  // A store that cannot be read is reported apart from an empty one, which gives "no-record"; in
  // both cases the start address comes back unchanged.
  EXPECT_EQ(log.text(), fallback_line("no-vault"));
  EXPECT_FALSE(std::filesystem::exists(dir.dir + "/device.lock"));
}

}  // namespace
