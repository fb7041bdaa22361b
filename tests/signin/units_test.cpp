// Rules of the shared sign-in that need neither a bus nor a network.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/build_settings.h"
#include "platform/url/url.h"
#include "signin/src/clock.h"
#include "signin/src/last_signed_out_seen.h"
#include "signin/src/shared_record.h"
#include "signin/src/signin_dir.h"
#include "signin/src/signout_stamp.h"
#include "signin/src/url/next_path.h"
#include "signin/src/url/session_url.h"

namespace {

// Sets or unsets environment variables for one test and puts them back afterwards.
class ScopedEnv {
 public:
  // A null value unsets the variable, while an empty string sets it to empty; the tests rely on
  // the difference.
  void set(const char* name, const char* value) {
    // Only the first call for a name records the old value. A second call would otherwise save the
    // test's own value, and the destructor would put that back.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      // The text is copied into a string at once because the pointer from getenv may become
      // invalid when setenv or unsetenv runs below.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    // A name that was absent before the test is unset again, not left behind as an empty variable.
    for (auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  // Old value by variable name; nullopt means the variable did not exist, which differs from an
  // empty one.
  std::map<std::string, std::optional<std::string>> saved_;
};

// A non-empty KESTA_SIGNIN_DIR is used as it stands, with no name appended. Otherwise the base is
// XDG_RUNTIME_DIR, then TMPDIR, then /tmp, and an empty variable counts as unset. HOME never picks
// the base here; it decides only the hash at the end of the name.
TEST(SigninDir, FollowsTheEnvironment) {
  // In the four inputs nullptr stands for an unset variable and "" for one set to nothing.
  struct Case {
    const char* signin_dir;
    const char* runtime;
    const char* tmpdir;
    const char* home;
    std::string expected;
  };
  // A trailing slash on the base must not double the separator. A HOME that is unset, empty or not
  // UTF-8 gives one shared suffix, 84222325, which is the hash of empty text in the next test.
  const Case cases[] = {
      {nullptr, "/run/user/1000", nullptr, "/home/user", "/run/user/1000/kesta-signin-09ba673d"},
      {nullptr, "/run/user/1000/", nullptr, "/home/user", "/run/user/1000/kesta-signin-09ba673d"},
      {nullptr, "/run/user/1000", nullptr, nullptr, "/run/user/1000/kesta-signin-84222325"},
      {nullptr, "/run/user/1000", nullptr, "", "/run/user/1000/kesta-signin-84222325"},
      {nullptr, "/run/user/1000", nullptr, "/home/\xff", "/run/user/1000/kesta-signin-84222325"},
      {"", "/run/user/1000", nullptr, "/home/user", "/run/user/1000/kesta-signin-09ba673d"},
      {"/some where/\x01odd", "/run/user/1000", nullptr, "/home/user", "/some where/\x01odd"},
      {nullptr, "", "/var/tmp", "/home/user", "/var/tmp/kesta-signin-09ba673d"},
      {nullptr, nullptr, nullptr, "/home/user", "/tmp/kesta-signin-09ba673d"},
      {nullptr, nullptr, "", "/home/user", "/tmp/kesta-signin-09ba673d"},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so its destructor restores the environment before the next one. All
    // four variables are set or unset each time, which keeps the values of the machine running the
    // test out of the result.
    ScopedEnv env;
    env.set("KESTA_SIGNIN_DIR", c.signin_dir);
    env.set("XDG_RUNTIME_DIR", c.runtime);
    env.set("TMPDIR", c.tmpdir);
    env.set("HOME", c.home);
    EXPECT_EQ(signin::signin_dir(), c.expected) << "HOME=" << (c.home ? c.home : "(unset)");
  }
}

TEST(SigninDir, HashIsTheLowHalfOf64BitFnv1a) {
  // This 32-bit value has a leading zero digit, so the directory name check below also proves that
  // the hash is padded to eight digits: 09ba673d, not 9ba673d.
  EXPECT_EQ(signin::home_hash("/home/user"), 0x09ba673du);
  // FNV-1a of no bytes is its 64-bit starting value, whose low half is 84222325.
  EXPECT_EQ(signin::home_hash(""), 0x84222325u);
  EXPECT_EQ(signin::signin_dir_name("/home/user"), "kesta-signin-09ba673d");
}

// Blanks around the number are dropped, Unicode ones included, and one sign and leading zeros are
// allowed. Anything else left over makes the whole text invalid; no leading number is salvaged
// from "42x" or "4 2".
TEST(SignoutStamp, ParsesOnlyWholeSigned64BitNumbers) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> expected;
  };
  // Both ends of the 64-bit range parse, and one above the maximum gives nullopt instead of being
  // clamped or wrapped. The no-break space literal is split before 42 because a hex escape
  // swallows all the hex digits that follow it.
  const Case cases[] = {
      {" 42 \n", 42},
      {"\t42\r\n", 42},
      {"\xc2\xa0"
       "42\xe3\x80\x80",
       42},  // no-break space, ideographic space
      {"+42", 42},
      {"-5", -5},
      {"007", 7},
      {"1767168000000\n", 1767168000000},
      {"9223372036854775807", 9223372036854775807},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"4 2", std::nullopt},
      {"42x", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"", std::nullopt},
      {" \n", std::nullopt},
      {"0x10", std::nullopt},
      {"\xef\xbc\x94\xef\xbc\x92", std::nullopt},  // full-width digits
  };
  // Comparing optionals checks presence and value together, so a refused text cannot pass as 0.
  for (const Case& c : cases) EXPECT_EQ(signin::parse_signed_out_at(c.text), c.expected) << c.text;
}

// The reading is bracketed by two of the system clock, each cut to whole milliseconds, so
// now_millis must cut and not round up. The clock is not monotonic: setting it back between the
// readings would fail the test.
TEST(SignoutStamp, NowMillisIsTheWallClock) {
  auto before =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  auto now = signin::now_millis();
  auto after =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

// The value is shared by the whole process and starts at 0, so nothing may store to it before this
// test. swap stores unconditionally and returns the previous value; raise stores only a strictly
// greater one and tells whether it did.
TEST(LastSignedOutSeen, SwapAndRaise) {
  EXPECT_EQ(signin::last_signed_out_seen::swap(100), 0);
  EXPECT_EQ(signin::last_signed_out_seen::load(), 100);
  EXPECT_FALSE(signin::last_signed_out_seen::raise(100));
  EXPECT_FALSE(signin::last_signed_out_seen::raise(-1));
  EXPECT_TRUE(signin::last_signed_out_seen::raise(101));
  // Getting 101 back shows that the successful raise stored its value.
  EXPECT_EQ(signin::last_signed_out_seen::swap(5), 101);  // a swap may lower it
  EXPECT_EQ(signin::last_signed_out_seen::load(), 5);
}

TEST(LastSignedOutSeen, OneOfManyRaisersWins) {
  // The previous test leaves 5 behind. Without this reset stamps 1 to 5 would not be greater than
  // the stored value and would have no winner.
  signin::last_signed_out_seen::swap(0);
  for (std::int64_t stamp = 1; stamp <= 200; ++stamp) {
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    // With 6 stored and stamp 7, the first raiser replaces 6 and gets true; the other three must
    // then find 7 and get false. A separate load and store would let two threads both see 6 and
    // both win. The bool adds 0 or 1 to the atomic counter.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { winners += signin::last_signed_out_seen::raise(stamp); });
    // The threads hold references to stamp and winners, so they must finish before the count is
    // read and before the loop moves on.
    for (auto& t : threads) t.join();
    ASSERT_EQ(winners.load(), 1) << stamp;
  }
}

// Exactly 16 characters, the shortest token the record checks accept.
const std::string kToken16 = "abcdefghijklmnop";

// The length limits are tested on both sides: 1 to 64 for the user id, 16 to 4096 for the token.
// The tokens with a blank, a percent sign or an accented letter are longer than 16, so it is the
// character that gets them refused, not the length.
TEST(SharedRecordChecks, UserIdAndToken) {
  struct Case {
    std::string user_id;
    std::string token;
    bool usable;
  };
  const Case cases[] = {
      {"user_1-A", kToken16, true},
      {std::string(64, 'u'), kToken16, true},
      {std::string(65, 'u'), kToken16, false},
      {"", kToken16, false},
      {"user.name", kToken16, false},
      {"us er", kToken16, false},
      {"us\xc3\xa9r", kToken16, false},
      {"u", std::string(15, 't'), false},
      {"u", std::string(16, 't'), true},
      {"u", std::string(4096, 't'), true},
      {"u", std::string(4097, 't'), false},
      {"u", "AZaz09+-./=_~xyzw", true},
      {"u", "abcdefghijklmno p", false},
      {"u", "abcdefghijklmno%p", false},
      {"u", "abcdefghijklmno\xc3\xa9p", false},
  };
  for (const Case& c : cases) {
    auto record = signin::new_shared_record(c.user_id, c.token);
    EXPECT_EQ(record.has_value(), c.usable) << c.user_id << " / " << c.token;
    if (record) {
      EXPECT_EQ(record->v, 1);
      EXPECT_EQ(record->user_id, c.user_id);
      EXPECT_EQ(record->refresh_token, c.token);
    }
  }
  // This function looks at characters alone, so empty text has nothing bad in it; the minimum
  // length is a separate rule.
  EXPECT_FALSE(signin::has_bad_token_char(""));
  EXPECT_TRUE(signin::has_bad_token_char("a\nb"));
}

TEST(SharedRecordJson, CompactInFieldOrder) {
  // Filled in directly, so the checks of new_shared_record do not run and any timestamp, here a
  // negative one, can be written.
  signin::SharedRecord record{1, "user-1", "tok/en+=~._-abcdef", -17};
  // The exact text is compared, so changing the key order, adding blanks or escaping the slash in
  // the token would fail here.
  EXPECT_EQ(signin::shared_record_json(record),
            R"({"v":1,"user_id":"user-1","refresh_token":"tok/en+=~._-abcdef","updated_at":-17})");
  auto fresh = signin::new_shared_record("u", kToken16);
  ASSERT_TRUE(fresh);
  auto text = signin::shared_record_json(*fresh);
  EXPECT_EQ(text.find_first_of(" \t\r\n"), std::string::npos);
  // Writing and reading back must keep the timestamp that the new record was given.
  EXPECT_EQ(signin::parse_shared_record(text)->updated_at, fresh->updated_at);
  // A record built by hand with text that is not UTF-8 cannot be written.
  EXPECT_EQ(signin::shared_record_json({1, "\xff", kToken16, 0}), "");
}

// A record is either an object with its keys in any order or an array in the order v, user_id,
// refresh_token, updated_at. Unknown keys are skipped, with whatever is nested in them. The user
// id and token rules apply to parsed records too.
TEST(SharedRecordParse, Rules) {
  const std::string t = kToken16;
  struct Case {
    std::string text;
    // A missing updated_at reads as 0, which is still a record; a null, fractional or too large
    // one refuses the record.
    std::optional<std::int64_t> updated_at;  // none: no record
  };
  const Case cases[] = {
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":5})", 5},
      {R"({"updated_at":5,"refresh_token":")" + t + R"(","user_id":"u","v":1})", 5},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"("})", 0},
      {R"({"v":1,"extra":{"v":2,"user_id":[]},"user_id":"u","refresh_token":")" + t + R"("})", 0},
      {R"([1,"u",")" + t + R"(",9])", 9},
      {R"([1,"u",")" + t + R"("])", 0},
      {R"([1,"u"])", std::nullopt},
      {R"([1,"u",")" + t + R"(",9,10])", std::nullopt},
      {R"({"v":2,"user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":1.0,"user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":1e0,"user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":"1","user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":257,"user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":-1,"user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":1.5})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":9223372036854775808})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":-9223372036854775808})", INT64_MIN},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"(","updated_at":null})", std::nullopt},
      {R"({"v":1,"refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":1,"user_id":"\u0041","refresh_token":")" + t + R"("})", 0},
      {R"({"v":1,"user_id":"u","user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":1,"user\u005fid":"u","user_id":"u","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t +
           R"("})"
           "\n",
       0},
      {" \t\r\n"
       R"({"v":1,"user_id":"u","refresh_token":")" +
           t +
           R"("})"
           " \r\n\t",
       0},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"("}x)", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t +
           R"("})"
           "\v",
       std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"("}{})", std::nullopt},
      // Only blank, tab, line feed and carriage return may stand around the value.
      {"\xEF\xBB\xBF"
       R"({"v":1,"user_id":"u","refresh_token":")" +
           t + R"("})",
       std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"("})" + std::string(1, '\0'), std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t + R"("})" + std::string("\0junk", 5), std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t +
           R"("})"
           "\f",
       std::nullopt},
      {"\f"
       R"({"v":1,"user_id":"u","refresh_token":")" +
           t + R"("})",
       std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":")" + t +
           R"("})"
           "\xC2\xA0",
       std::nullopt},
      {R"({"v":1,"user_id":"u.v","refresh_token":")" + t + R"("})", std::nullopt},
      {R"({"v":1,"user_id":"u","refresh_token":"short"})", std::nullopt},
      {R"("text")", std::nullopt},
      {"1", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {"", std::nullopt},
      {"{", std::nullopt},
  };
  for (const Case& c : cases) {
    auto record = signin::parse_shared_record(c.text);
    EXPECT_EQ(record.has_value(), c.updated_at.has_value()) << c.text;
    // EXPECT_EQ does not stop the test, so both sides are checked before either is dereferenced.
    if (record && c.updated_at) {
      EXPECT_EQ(record->updated_at, *c.updated_at) << c.text;
      EXPECT_EQ(record->refresh_token, t);
    }
  }
  EXPECT_EQ(signin::parse_shared_record(R"({"v":1,"user_id":"\u0041","refresh_token":")" + t + R"("})")->user_id, "A");
}

// Scheme and host are cut off and the rest always begins with a single slash. Text without a
// leading slash loses its first segment as if it were a host, so app/x gives /x. An address inside
// a query wins over the path around it.
TEST(NextPath, Examples) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Tabs and line breaks are removed first, then backslashes in the path count as slashes and
  // leading slashes collapse: slash, tab, backslash, line feed, slash, host becomes three slashes
  // and host, then /host. A blank between slashes stays and keeps them apart, and backslashes
  // after ? or # are left alone. The first expected path is written out, so it must change
  // together with kPanelAddress.
  const Case cases[] = {
      {std::string(kesta::build::kPanelAddress), "/app/vantrel?standalone=1&sv=1.0.0.13"},
      {"https://app.kesta.example", "/"},
      {"https://app.kesta.example/", "/"},
      {"//x/y", "/x/y"},
      {"///x", "/x"},
      {"//", "/"},
      {"/", "/"},
      {"app/x", "/x"},
      {"?a=1", "/?a=1"},
      {"#top", "/#top"},
      {"   ", "/"},
      {"", "/"},
      {" \xe2\x80\x83/a b\t\n", "/a b"},
      {"/login?next=https://other.example/inner/path?q=1", "/inner/path?q=1"},
      {"https://h.example//evil.example/x", "/evil.example/x"},
      {"https://h.example?q", "/?q"},
      // Backslashes in the path and tabs or line breaks anywhere, as URL parsers read them.
      {"/\\host", "/host"},
      {"/\\\\host/x", "/host/x"},
      {"\\/host", "/host"},
      {"\\\\host/x", "/host/x"},
      {"/\thost", "/host"},
      {"/\t/host", "/host"},
      {"/\n/host", "/host"},
      {"/\r/host", "/host"},
      {"/\t\\\n/host", "/host"},
      {"/ /host", "/ /host"},
      {"https://h.example\\\\evil.example/x", "/evil.example/x"},
      {"https:\\\\evil.example\\x", "/x"},
      {"ht\ttps:/\t/evil.example/x", "/x"},
      {"https://app.kesta.example\\app\\vantrel?q=a\\b#c\\d", "/app/vantrel?q=a\\b#c\\d"},
      {"/a?x=\\\\host", "/a?x=\\\\host"},
      {"/#\\\\host", "/#\\\\host"},
      {"/a?b=1\t2\n", "/a?b=12"},
      {"/login?next=https://other.example/\\evil.example/y", "/evil.example/y"},
  };
  for (const Case& c : cases) EXPECT_EQ(signin::normalize_next_path(c.text), c.expected) << c.text;
}

// Resolved against the web origin, the next path never names another host. The URL
// parser here reads absolute addresses only, so the path is put behind the origin: a
// reference that begins with "/" keeps the origin's host when resolved unless, once the
// parser has dropped tabs and line breaks, it begins with two of "/" and "\", and those
// are exactly the references whose path behind the origin begins with "//".
TEST(NextPath, NeverAnotherHost) {
  const std::string origin(kesta::build::kWebOrigin);
  const auto origin_url = platform::url::parse(origin);
  ASSERT_TRUE(origin_url);
  // An ASSERT inside a lambda returns from the lambda only, so the loop below has to ask for fatal
  // failures itself.
  auto check = [&](const std::string& text) {
    const std::string next = signin::normalize_next_path(text);
    // Checked before joining: text without the slash would run on from the origin's host name and
    // change it. The origin itself must not end in a slash, or the last check would see two.
    ASSERT_TRUE(next.starts_with('/')) << text;
    ASSERT_EQ(next.find_first_of("\t\n\r"), std::string::npos) << text;
    auto resolved = platform::url::parse(origin + next);
    ASSERT_TRUE(resolved) << text << " -> " << next;
    ASSERT_EQ(resolved->host(), origin_url->host()) << text << " -> " << next;
    ASSERT_FALSE(resolved->pathname().starts_with("//")) << text << " -> " << next;
  };
  // Every text of up to five characters from these, alone and behind an address.
  const std::string alphabet[] = {"/", "\\", "\t", "\n", "\r", "?", "#", "h", ":", " ", "%5C"};
  // Starts with the empty text, so the first round yields the alphabet itself and each later round
  // appends one more entry to every text of the round before.
  std::vector<std::string> shorter = {""};
  // With 11 entries this makes 11 + 121 + 1331 + 14641 + 161051 = 177155 texts, each checked in
  // three forms. One more round would multiply the work by about eleven. The entry %5C counts as
  // one step though it is three characters.
  for (int length = 1; length <= 5; ++length) {
    std::vector<std::string> texts;
    for (const std::string& text : shorter)
      for (const std::string& c : alphabet) texts.push_back(text + c);
    for (const std::string& text : texts) {
      check(text);
      // This host differs from the origin's. The text may also extend it, as in h.exampleh, or
      // begin a port with a colon.
      check("https://h.example" + text);
      check("/login?next=https://h.example" + text);
      // Stops at the first bad text instead of reporting thousands of related ones.
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Moved only after all texts were checked; they are the prefixes of the next round.
    shorter = std::move(texts);
  }
}

// Encoding works byte by byte with upper-case hex digits, so a two-byte letter becomes two
// escapes. Letters, digits and - _ . ~ stay, and the slash is encoded as well.
TEST(SessionUrl, EncodesTicketAndPath) {
  EXPECT_EQ(signin::percent_encode_unreserved("a b/\xc3\xa9"), "a%20b%2F%C3%A9");
  EXPECT_EQ(signin::percent_encode_unreserved("A-Z_0.9~"), "A-Z_0.9~");
  // The length is given because the first byte is NUL, where a plain literal would end.
  EXPECT_EQ(signin::percent_encode_unreserved(std::string("\0\x7f\xff", 3)), "%00%7F%FF");
  auto path = signin::normalize_next_path(kesta::build::kPanelAddress);
  // Ticket and path are each encoded as a query value. Left bare, the & in the path would end next
  // early and turn sv into a parameter of its own, and the + in the ticket could be read as a
  // blank.
  EXPECT_EQ(signin::session_url(kesta::build::kWebOrigin, "tick+et/=", path),
            std::string(kesta::build::kWebOrigin) +
                "/api/sso/session?ticket=tick%2Bet%2F%3D&next=%2Fapp%2Fvantrel%3Fstandalone%3D1%26sv%3D1.0.0.13");
}

}  // namespace
