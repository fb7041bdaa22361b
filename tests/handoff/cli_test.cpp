// The command-line sign-in modes of the real program, in a sandbox with the secret store
// and the stand-in origin but no display: a mode that tried to open a window could not.
// Output, stream and exit status are compared byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "signin/src/secret_entry.h"
#include "signin/src/signin_context.h"
#include "tests/handoff/handoff_support.h"
#include "tests/signin/signin_settings.h"

using namespace std::chrono_literals;
using handoff_test::Seed;
namespace ops = ops_test;

namespace {

struct CliRun {
  std::string out, err;
  // An empty status equals no number, so a run that yields none fails every comparison with an
  // expected exit status.
  std::optional<int> status;
};

// Starts kProgram whatever argv[0] says; argv is the complete argument list, program name
// included. Output is read only after the wait for the exit, so it is not taken from a run still
// in progress unless the 30 s are used up.
CliRun run_program(std::vector<std::string> argv, const std::string& dir,
                   std::optional<std::string> shared_signin = std::nullopt) {
  handoff_test::ProgramRun program(handoff_test::kProgram, argv, handoff_test::run_env(dir, shared_signin));
  CliRun run;
  run.status = program.wait_exit(30s);
  run.out = program.out();
  run.err = program.err();
  return run;
}

// Puts the program's path first, as run_program expects a whole command line.
std::vector<std::string> with_program(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), handoff_test::kProgram);
  return arguments;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handoff_test::reset_origin(ops::json_reply(500, "{}"), ops::json_reply(500, "{}"));
    // Uses the same directory that the tests hand to the program, so a test can seed and inspect
    // the state the program works on.
    context_ =
        std::make_unique<signin::SigninContext>(signin::new_signin_context(ops_test::build_settings(), dir_.dir));
  }
  // The result is ignored because a test that signed out has already removed the record.
  void TearDown() override { (void)signin::delete_secret(*context_); }
  std::optional<std::string> stored() const { return ops::stored_text(*context_); }

  // Declared before context_ so that it is destroyed after it.
  ops::TempDir dir_;
  std::unique_ptr<signin::SigninContext> context_;
};

// --- which mode, and what it prints -----------------------------------------------------

enum class After { Kept, Deleted };

// One command line with the state it starts from and everything it must leave behind. An empty
// shared_signin passes no value for that setting; "0" is the switched-off case.
struct CliCase {
  const char* name;
  std::vector<std::string> argv;  // the whole command line; "" stands for the program's path
  Seed seed;
  std::optional<std::string> shared_signin;
  std::string out;
  After after;
  bool stamp;   // a sign-out stamp was written
  bool logout;  // a logout request reached the origin
};

// CliTest is already a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class CliModeTest : public CliTest, public ::testing::WithParamInterface<CliCase> {};

TEST_P(CliModeTest, PrintsOneLineAndEnds) {
  const CliCase& c = GetParam();
  handoff_test::seed_store(*context_, c.seed);
  // A copy, since the parameter is const and the "" placeholders are replaced by the program's
  // path.
  std::vector<std::string> argv = c.argv;
  for (auto& a : argv)
    if (a.empty()) a = handoff_test::kProgram;

  CliRun run = run_program(argv, dir_.dir, c.shared_signin);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, "");

  // Stays empty for Seed::None, so state_no_record, though marked Kept, expects an empty store
  // just as a Deleted case does.
  std::optional<std::string> before;
  if (c.seed == Seed::Record) before = handoff_test::seeded_record_text();
  if (c.seed == Seed::BadText) before = handoff_test::kBadText;
  if (c.seed == Seed::NulText) before = handoff_test::kNulText;
  EXPECT_EQ(stored(), c.after == After::Kept ? before : std::nullopt);
  EXPECT_EQ(ops::stamp_text(dir_.dir).has_value(), c.stamp);
  // Holds for both modes: no lock file may remain once the program has ended.
  EXPECT_FALSE(std::filesystem::exists(dir_.dir + "/device.lock"));

  auto logouts = ops::requests_to(handoff_test::origin(), "/api/auth/logout");
  // Must stop the test on a wrong count, because logouts[0] is read next.
  ASSERT_EQ(logouts.size(), c.logout ? 1u : 0u);
  if (c.logout) {
    // Compared as whole text, so key order and spacing count too. The token is the old refresh
    // token, and "everywhere" is set.
    EXPECT_EQ(logouts[0].body, R"({"everywhere":true,"refreshToken":")" + ops::kOldRefresh + R"("})");
  }
  // No window, so no page was ever asked for.
  EXPECT_TRUE(ops::requests_to(handoff_test::origin(), "/app/vantrel").empty());
}

// The lines a successful run can print. A record that fails the checks or holds a NUL is reported
// as if there were none, yet a sign-out still deletes it.
const std::string kSignedIn = "shared sign-in: signed in\n";
const std::string kSignedOut = "shared sign-in: signed out\n";
const std::string kRemoved = "shared sign-in: signed out (record removed)\n";
const std::string kNoRecord = "shared sign-in: signed out (no record)\n";

// The table fixes these rules. With both flags the state mode wins in either order, so nothing is
// deleted, stamped or sent. A flag counts at any of the positions tried, from argv[0] to argv[3],
// but only as a whole argument: "--kesta-signin-state=1" is not one, so that case signs out. A
// sign-out writes its stamp even without a usable record, but sends a logout request only with
// one. The "0" setting changes neither mode.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliModeTest,
    ::testing::Values(
        CliCase{"state_no_record", {"", "--kesta-signin-state"}, Seed::None, {}, kSignedOut, After::Kept, false, false},
        CliCase{"state_record", {"", "--kesta-signin-state"}, Seed::Record, {}, kSignedIn, After::Kept, false, false},
        CliCase{"state_record_failing_checks",
                {"", "--kesta-signin-state"},
                Seed::BadText,
                {},
                kSignedOut,
                After::Kept,
                false,
                false},
        CliCase{"state_record_holding_nul",
                {"", "--kesta-signin-state"},
                Seed::NulText,
                {},
                kSignedOut,
                After::Kept,
                false,
                false},
        CliCase{
            "state_switch_off", {"", "--kesta-signin-state"}, Seed::Record, "0", kSignedIn, After::Kept, false, false},
        CliCase{"signout_record", {"", "--kesta-signout"}, Seed::Record, {}, kRemoved, After::Deleted, true, true},
        CliCase{"signout_no_record", {"", "--kesta-signout"}, Seed::None, {}, kNoRecord, After::Deleted, true, false},
        CliCase{"signout_record_failing_checks",
                {"", "--kesta-signout"},
                Seed::BadText,
                {},
                kNoRecord,
                After::Deleted,
                true,
                false},
        CliCase{"signout_record_holding_nul",
                {"", "--kesta-signout"},
                Seed::NulText,
                {},
                kNoRecord,
                After::Deleted,
                true,
                false},
        CliCase{"signout_switch_off", {"", "--kesta-signout"}, Seed::Record, "0", kRemoved, After::Deleted, true, true},
        CliCase{"both_flags_state_first",
                {"", "--kesta-signin-state", "--kesta-signout"},
                Seed::Record,
                {},
                kSignedIn,
                After::Kept,
                false,
                false},
        CliCase{"both_flags_signout_first",
                {"", "--kesta-signout", "--kesta-signin-state"},
                Seed::Record,
                {},
                kSignedIn,
                After::Kept,
                false,
                false},
        CliCase{"flag_after_a_start_address",
                {"", "https://app.kesta.example/window/globals.html", "other", "--kesta-signout"},
                Seed::Record,
                {},
                kRemoved,
                After::Deleted,
                true,
                true},
        CliCase{"flag_as_the_program_name",
                {"--kesta-signin-state"},
                Seed::Record,
                {},
                kSignedIn,
                After::Kept,
                false,
                false},
        CliCase{"flag_as_the_program_name_with_a_window_flag_like_text",
                {"--kesta-signout", "--kesta-signin-state=1"},
                Seed::Record,
                {},
                kRemoved,
                After::Deleted,
                true,
                true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- sign-out outcomes over time ---------------------------------------------------------

TEST_F(CliTest, SecondSignOutFindsNoRecordAndWritesAGreaterStamp) {
  handoff_test::seed_store(*context_, Seed::Record);
  CliRun first = run_program(with_program({"--kesta-signout"}), dir_.dir);
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.out, kRemoved);
  auto stamp1 = ops::stamp_text(dir_.dir);
  ASSERT_TRUE(stamp1);

  CliRun second = run_program(with_program({"--kesta-signout"}), dir_.dir);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, kNoRecord);
  auto stamp2 = ops::stamp_text(dir_.dir);
  ASSERT_TRUE(stamp2);
  // Compared as numbers, since as text "10" sorts before "9". Strictly greater: two sign-outs in a
  // row may not share a stamp.
  EXPECT_GT(std::stoll(*stamp2), std::stoll(*stamp1));

  CliRun state = run_program(with_program({"--kesta-signin-state"}), dir_.dir);
  EXPECT_EQ(state.status, 0);
  EXPECT_EQ(state.out, kSignedOut);
}

TEST_F(CliTest, SignOutWithTheOriginFailingStillSignsOut) {
  handoff_test::seed_store(*context_, Seed::Record);
  // Replaces the default logout answer with a 503. The printed line, the exit status and the
  // deletion of the record must be the same as with an origin that answers well.
  handoff_test::origin().route("/api/auth/logout",
                               [](const test_origin::Request&) { return ops::json_reply(503, "down"); });
  CliRun run = run_program(with_program({"--kesta-signout"}), dir_.dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kRemoved);
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(CliTest, SignOutWhileAnotherShellHoldsTheLockFailsBusy) {
  handoff_test::seed_store(*context_, Seed::Record);
  // Held for 6 s, longer than the program is expected to wait for the lock, so the sign-out gives
  // up while the lock is still taken.
  ops::LockHolder holder(dir_.dir, 6s);
  ASSERT_TRUE(holder.holding());
  auto start = std::chrono::steady_clock::now();
  CliRun run = run_program(with_program({"--kesta-signout"}), dir_.dir);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "shared sign-in: sign-out failed (busy)\n");
  // Shows that the program waited about 3 s for the lock before it reported busy, with a little
  // slack for timing.
  EXPECT_GE(took, 2900ms);
  // The record is intact and no logout was sent, so a sign-out must have the lock before it does
  // either.
  EXPECT_EQ(stored(), handoff_test::seeded_record_text());
  EXPECT_TRUE(ops::requests_to(handoff_test::origin(), "/api/auth/logout").empty());
}

TEST_F(CliTest, SignOutEndsWhenTheStampIsAFifo) {
  // Opening a fifo for writing waits for a reader; the sign-out would then never end and
  // keep the device lock for good.
  handoff_test::seed_store(*context_, Seed::Record);
  // mkfifo does not create missing parent directories.
  std::filesystem::create_directories(dir_.dir);
  const std::string fifo = dir_.dir + "/signed-out-at";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto start = std::chrono::steady_clock::now();
  CliRun run = run_program(with_program({"--kesta-signout"}), dir_.dir);
  auto took = std::chrono::steady_clock::now() - start;
  // Checked before the time limit: a program stuck on the fifo would use up the 30 s wait and give
  // no zero status.
  ASSERT_EQ(run.status, 0) << "the sign-out did not end";
  EXPECT_EQ(run.out, kRemoved);
  EXPECT_EQ(run.err, "");
  EXPECT_LT(took, 10s);
  // A stamp path that is a fifo must not cut the sign-out short: the record goes, the logout is
  // sent, the lock is released, and the fifo itself is left in place rather than replaced by a
  // file.
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(ops::requests_to(handoff_test::origin(), "/api/auth/logout").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir_.dir + "/device.lock"));
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(CliTest, StateTakesNoLock) {
  handoff_test::seed_store(*context_, Seed::Record);
  ops::LockHolder holder(dir_.dir, 4s);
  ASSERT_TRUE(holder.holding());
  auto start = std::chrono::steady_clock::now();
  CliRun run = run_program(with_program({"--kesta-signin-state"}), dir_.dir);
  // Well under the 4 s the lock is held and the roughly 3 s a sign-out waits for it, so a state
  // mode that tried to take the lock would miss this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kSignedIn);
}

// --- without a secret store (a sandbox with no session bus) ------------------------------

TEST(CliNoStore, StateSaysSignedOut) {
  // These tests do without the CliTest fixture, whose teardown deletes a record from the secret
  // store. The state mode treats a missing store like an empty one: signed out, status 0 and
  // nothing on the error stream.
  ops::TempDir dir;
  CliRun run = run_program(with_program({"--kesta-signin-state"}), dir.dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kSignedOut);
  EXPECT_EQ(run.err, "");
}

TEST(CliNoStore, SignOutFailsNoVaultAndWritesNoStamp) {
  ops::TempDir dir;
  CliRun run = run_program(with_program({"--kesta-signout"}), dir.dir);
  // Unlike the state mode, a sign-out needs the store: without it the run fails with status 2,
  // prints only to the error stream, and leaves neither a stamp nor a lock file.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "shared sign-in: sign-out failed (no-vault)\n");
  EXPECT_FALSE(ops::stamp_text(dir.dir));
  EXPECT_FALSE(std::filesystem::exists(dir.dir + "/device.lock"));
}

}  // namespace
