// The speech bridge in the real web view, answering page messages with the real speech
// commands; the speech tool is a stand-in on the program's PATH that records its calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "page-scripts/page_script.h"
#include "tests/page-scripts/harness.h"
#include "tests/support/percent_encode.h"
#include "tests/support/temp_dir.h"

namespace pagescript_test {
namespace {

constexpr const char* kOwnOrigin = "https://app.kesta.example";

std::string repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

class TtsBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.started()) << site_.error();
    site_.serve("/speech/bridge.html", "bridge.html");
    site_.serve("/speech/frame.html", "frame.html");
    site_.serve_text("/speech/page-script.js", "text/javascript", std::string(kesta::page_script()));
  }

  // Runs one case of the bridge page in the main window; its final report.
  std::optional<Report> run_case(const std::string& name, const std::string& query = {}) {
    program_.emplace("https://app.kesta.example/speech/bridge.html?case=" + name + query, tool_.path());
    if (!program_->started()) return std::nullopt;
    return site_.wait_for_page("bridge", {{"step", "done"}, {"case", name}});
  }

  Site site_;
  SpeechToolStandIn tool_;
  std::optional<Program> program_;
};

TEST_F(TtsBridge, InstalledOnceBeforeThePageRuns) {
  auto done = run_case("installed");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->at("installed"), "true");
  EXPECT_EQ(done->at("desktop"), "true");
  EXPECT_EQ(done->at("guard"), "function");
  // The guard ran once too: its second run left the first one's function in place.
  EXPECT_EQ(done->at("sameGuard"), "true");
  ASSERT_EQ(done->at("native"), "ok:true");
  // Run a second time, the script added no second listener: one ping, one reply.
  EXPECT_EQ(done->at("pongs"), "1");
  EXPECT_EQ(done->at("origin"), kOwnOrigin);
  EXPECT_EQ(done->at("self"), "true");
}

TEST_F(TtsBridge, TwoPingsAtOnceGetOneReply) {
  auto done = run_case("pings");
  ASSERT_TRUE(done);
  ASSERT_EQ(done->at("native"), "ok:true");  // the page reaches native speech
  EXPECT_EQ(done->at("first"), "1");         // the second ping came while the probe waited
  EXPECT_EQ(done->at("later"), "1");         // once known, every ping is answered
  EXPECT_EQ(done->at("total"), "2");
  EXPECT_EQ(done->at("origin"), kOwnOrigin);
  EXPECT_EQ(done->at("self"), "true");
}

TEST_F(TtsBridge, StopBeforeAnyProbeDoesNothing) {
  program_.emplace("https://app.kesta.example/speech/bridge.html?case=stopfirst", tool_.path());
  ASSERT_TRUE(site_.wait_for_page("bridge", {{"step", "stopped"}}));
  EXPECT_TRUE(tool_.calls().empty());
  auto done = site_.wait_for_page("bridge", {{"step", "done"}, {"case", "stopfirst"}});
  ASSERT_TRUE(done);
  ASSERT_EQ(done->at("native"), "ok:true");  // the page reaches native speech
  EXPECT_EQ(done->at("pongs"), "1");
  EXPECT_EQ(tool_.wait_for_calls(1), std::vector<Args>{Args{"-C"}});
}

TEST_F(TtsBridge, SpeakMessagesReachTheToolCutTrimmedAndWithDefaults) {
  auto done = run_case("speak");
  ASSERT_TRUE(done);
  ASSERT_EQ(done->at("native"), "ok:true");  // the page reaches native speech
  ASSERT_EQ(done->at("pongs"), "1");
  // text spoken -> the tool's arguments; page calls may arrive in any order.
  const std::map<std::string, Args> expected = {
      {"default-lang-and-rate", {"-r", "0", "-l", "fa"}},
      {"region-lang", {"-r", "0", "-l", "en"}},
      {"empty-lang", {"-r", "0", "-l", ""}},
      {"number-lang", {"-r", "0", "-l", "fa"}},
      {"rate-2", {"-r", "100", "-l", "fa"}},
      {"rate-1.5", {"-r", "50", "-l", "fa"}},
      {"rate-2.5", {"-r", "0", "-l", "fa"}},
      {"rate-0", {"-r", "0", "-l", "fa"}},
      {"rate-minus-1", {"-r", "0", "-l", "fa"}},
      {"rate-text", {"-r", "0", "-l", "fa"}},
      {"trimmed-by-bridge", {"-r", "0", "-l", "fa"}},
      {repeat("b", 398), {"-r", "0", "-l", "fa"}},  // 400 units of "  bbb…", trimmed
      {repeat("c", 399), {"-r", "0", "-l", "fa"}},  // the pair the limit splits is left out
      {"last", {"-r", "0", "-l", "fa"}},
  };
  const std::vector<Args> calls = tool_.wait_for_calls(2 * expected.size());
  std::map<std::string, Args> spoken;
  std::size_t cancels = 0;
  for (const Args& call : calls) {
    if (call == Args{"-C"}) {
      ++cancels;
      continue;
    }
    ASSERT_GE(call.size(), 2u);
    ASSERT_EQ(call[call.size() - 2], "--");
    EXPECT_EQ(spoken.count(call.back()), 0u) << "spoken twice: " << call.back();
    spoken[call.back()] = Args(call.begin(), call.end() - 2);
  }
  EXPECT_EQ(spoken, expected);
  EXPECT_EQ(cancels, expected.size());
}

TEST_F(TtsBridge, AnswersFramesOfTrustedOriginsOnly) {
  auto done = run_case("frames");
  ASSERT_TRUE(done);
  ASSERT_EQ(done->at("native"), "ok:true");  // the page reaches native speech
  ASSERT_EQ(done->at("pongs"), "1");
  const std::map<std::string, std::string> expected = {
      {"sub", "1"},      {"deep", "1"}, {"domain", "1"},  {"localhost", "1"}, {"localhost-port", "1"},
      {"loopback", "1"}, {"own", "1"},  {"foreign", "0"}, {"sibling", "0"},   {"null", "0"},
  };
  std::map<std::string, Report> frames;
  site_.wait_for([&](const std::vector<Report>& all) {
    frames.clear();
    for (const Report& r : all) {
      if (r.at("page") == "frame") frames[r.at("name")] = r;
    }
    return frames.size() >= expected.size();
  });
  for (const auto& [name, pongs] : expected) {
    SCOPED_TRACE(name);
    ASSERT_EQ(frames.count(name), 1u) << "no report from the frame";
    EXPECT_EQ(frames[name].at("pongs"), pongs);
    if (pongs == "1") {
      EXPECT_EQ(frames[name].at("from"), kOwnOrigin);
    }
    // The scripts run in the top frame only.
    EXPECT_EQ(frames[name].at("bridge"), "undefined");
  }
  EXPECT_EQ(frames["null"].at("origin"), "null");
}

// The answer to a ping goes to the window that sent it, addressed to the origin that sent
// it. A trusted frame pings as its document goes, and the answer (held back by a slow
// probe) comes when the frame already shows the next page: a page of the same origin
// gets it, a page of a foreign site must not, which a reply addressed to "*" would give.
TEST_F(TtsBridge, AnswersOnlyTheSendersOrigin) {
  test_support::TempDir slow("pagescript-which");
  {
    std::ofstream which(slow.path() / "which");
    which << "#!/bin/sh\n/bin/sleep 1\nexec /usr/bin/which \"$@\"\n";
  }
  std::filesystem::permissions(slow.path() / "which", std::filesystem::perms::owner_all);
  const struct {
    std::string next_origin;
    std::string pongs;
  } cases[] = {{"https://sub.kesta.example", "1"}, {"https://foreign.example", "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.next_origin);
    program_.reset();
    const std::string next = c.next_origin + "/speech/frame.html?name=next&ping=no&wait=4000";
    program_.emplace(
        "https://app.kesta.example/speech/bridge.html?case=leaving&next=" + test_support::percent_encode(next),
        slow.path().string() + ":" + tool_.path());
    ASSERT_TRUE(program_->started());
    auto caught = site_.wait_for_page("frame", {{"name", "next"}, {"_host", c.next_origin.substr(8)}});
    ASSERT_TRUE(caught) << site_.request_log();
    EXPECT_EQ(caught->at("origin"), c.next_origin);
    EXPECT_EQ(caught->at("pongs"), c.pongs);
    if (c.pongs == "1") {
      EXPECT_EQ(caught->at("from"), kOwnOrigin);
    }
  }
}

// A top page of an origin that the permission tables refuse trusts its own messages, but
// its probe is refused: it never hears a reply, and its speak and stop messages do nothing.
TEST_F(TtsBridge, NoReplyWhereTheProbeIsRefused) {
  for (const std::string host : {"foreign.example", "kesta.example"}) {
    SCOPED_TRACE(host);
    program_.reset();
    program_.emplace("https://app.kesta.example/speech/bridge.html?case=go&to=https://" + host +
                         "/speech/bridge.html%3Fcase%3Dsilent",
                     tool_.path());
    auto done = site_.wait_for_page("bridge", {{"step", "done"}, {"case", "silent"}, {"_host", host}});
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->at("native").starts_with("error:")) << done->at("native");
    EXPECT_EQ(done->at("total"), "0");
    EXPECT_EQ(done->at("installed"), "true");
  }
  EXPECT_TRUE(tool_.calls().empty());
}

}  // namespace
}  // namespace pagescript_test
