// What the hand-off and command-line tests share: the program under test, the stand-in
// origin on 127.0.0.1:443 with the sign-in routes, a sign-in directory and a secret-store
// item the test seeds, and the sign-in report lines a run wrote.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "signin/src/signin_context.h"
#include "tests/origin/test_origin.h"
#include "tests/signin/operations_support.h"
#include "tests/support/child_process.h"

namespace handoff_test {

using test_support::EnvChanges;

// The real program as a child whose standard output and error are kept in files of their
// own, so that a test can compare them byte for byte and read its exit status. `argv[0]`
// is what the program sees as its name; `path` is what is started.
class ProgramRun : public test_support::ChildProcess {
 public:
  ProgramRun(const std::string& path, const std::vector<std::string>& argv, const EnvChanges& env)
      : ChildProcess(path, argv, {.env = test_support::environment_with(env), .capture = true}) {}
};

inline constexpr const char* kProgram = HANDOFF_PROGRAM;
inline const std::string kPanelAddress = "https://app.kesta.example/app/vantrel?standalone=1&sv=1.0.0.13";
inline const std::string kUserId = "user-42";
inline const std::string kNewAccess = "new-access-token-from-refresh";

// What the secret-store item holds before a run.
enum class Seed { None, Record, BadText, NulText };
inline const std::string kBadText = R"({"v":1,"user_id":"user-42","refresh_token":"short","updated_at":1})";
// A whole record followed by U+0000 and more text: UTF-8 text that is no usable record.
inline const std::string kNulText =
    R"({"v":1,"user_id":"user-42","refresh_token":"old-refresh-token-0123456789","updated_at":1})" +
    std::string("\0{}", 3);

// The old record's text, as the seed stores it.
std::string seeded_record_text();

// Puts `seed` into the store for the context's names (None deletes the item).
void seed_store(const signin::SigninContext& context, Seed seed);

// The stand-in origin, started on port 443 once per process and cleared by reset().
test_origin::Origin& origin();
// Forgets earlier requests and routes the refresh, ticket, logout and session endpoints:
// refresh and ticket to the replies given, logout to 200 {}, and the session address to a
// page that reports its __KQ_PANEL_URL to "/handoff/report".
void reset_origin(test_origin::Response refresh, test_origin::Response ticket);

// The environment of a run: a fixed locale, the test's sign-in directory, the switch.
EnvChanges run_env(const std::string& signin_dir, std::optional<std::string> shared_signin = std::nullopt);

// The lines of `text` that begin with "[kesta-signin] ", each with its line feed.
std::vector<std::string> signin_lines(const std::string& text);

// Waits until the origin has seen a request for `path`.
std::optional<test_origin::Request> wait_for_path(const std::string& path,
                                                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace handoff_test
