// The launcher guard in the real web view: the program starts on a stand-in panel page,
// which walks through a scenario of places to go and reports each arrival back.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/page-scripts/harness.h"

namespace pagescript_test {
namespace {

constexpr const char* kStartBase = "https://app.kesta.example/app/speechtest?scenario=";

// What one step of a scenario led to.
struct Outcome {
  std::set<std::string> stayed;  // paths of top pages that were left alone
  std::string next_href;         // where the panel page arrived next
  std::string next_record;       // the bounce record it found there ("null": none)
};

// Reports in the order received, cut at each arrival of the panel page.
std::vector<Outcome> outcomes(const std::vector<Report>& reports) {
  std::vector<Outcome> out;
  bool open = false;
  Outcome current;
  for (const Report& report : reports) {
    const std::string& page = report.at("page");
    if (page == "arrival") {
      if (open) {
        current.next_href = report.at("href");
        current.next_record = report.at("record");
        out.push_back(current);
      }
      current = {};
      open = true;
    } else if (page == "stayed" && report.at("top") == "true") {
      current.stayed.insert(report.at("path"));
    }
  }
  return out;
}

struct Expected {
  std::set<std::string> stayed;
  std::string next_suffix;    // appended to the start address; "!" + text: that address
  std::string record_prefix;  // "null" for none
};

struct Scenario {
  const char* name;
  std::vector<Expected> steps;
  std::string start = {};  // empty: kStartBase + name
};

class LauncherGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.started()) << site_.error();
    for (const char* path : {"/app/speechtest", "/app/speechtest/sub", "/app/browser"}) site_.serve(path, "panel.html");
    for (const char* path :
         {"/", "/home", "/index.html", "/index.htm", "/app/other", "/app/speechtestx", "/api/sso/session"}) {
      site_.serve(path, "landing.html");
    }
  }

  Site site_;
  SpeechToolStandIn tool_;
};

const std::string kBounced = "{\"n\":1,";

std::vector<Scenario> scenarios() {
  const Expected bounce{{}, "", kBounced};
  const Expected stay{{"/"}, "", "null"};
  return {
      {"entries", {bounce, bounce, bounce, bounce}},
      {"keep", {stay, stay, stay, stay, stay, stay, stay, stay, {{"/api/sso/session"}, "", "null"}}},
      {"own",
       {{{}, "!https://app.kesta.example/app/speechtest/sub?scenario=own", "null"},
        {{"/app/speechtestx"}, "", "null"}}},
      {"referrer", {{{"/app/other"}, "", "null"}, {{"/"}, "", kBounced}}},
      {"four", {bounce, {{}, "", "{\"n\":2,"}, {{}, "", "{\"n\":3,"}, {{"/"}, "", "{\"n\":3,"}}},
      {"badjson",
       {{{}, "&kqb=1", "{not json"}, {{}, "&kqb=2", "{not json"}, {{"/"}, "", "{not json"}, {{"/"}, "", "{not json"}}},
      {"full", {{{}, "&kqb=1", "null"}}},
      // Bounces older than 15 s no longer count; a time in the future still does, and the
      // refused run leaves the record as it was.
      {"window", {bounce, {{"/"}, "", "{\"n\":3,"}}},
      // The browser panel may open anything, the launcher's entry page included.
      {"browser", {stay}, "https://app.kesta.example/app/browser?scenario=browser"},
      // Capitals in the start address's host: sent back to its serialised, lower-case
      // form. (With a capital scheme the window would open the built-in page instead; the
      // pure cases below cover it.)
      {"caps",
       {{{}, "!https://app.kesta.example/app/speechtest?scenario=caps", kBounced}},
       "https://APP.Kesta.EXAMPLE/app/speechtest?scenario=caps"},
  };
}

TEST_F(LauncherGuard, SendsTheWindowBackOnlyFromLauncherEntries) {
  for (const Scenario& scenario : scenarios()) {
    SCOPED_TRACE(scenario.name);
    const std::string start = scenario.start.empty() ? kStartBase + std::string(scenario.name) : scenario.start;
    const std::size_t earlier = site_.reports().size();  // the runs before this one
    {
      Program program(start, tool_.path());
      ASSERT_TRUE(program.started());
      ASSERT_TRUE(site_.wait_for_page("done", {{"scenario", scenario.name}})) << "the scenario did not end\n"
                                                                              << site_.request_log();
    }
    std::vector<Report> mine = site_.reports();
    mine.erase(mine.begin(), mine.begin() + static_cast<std::ptrdiff_t>(earlier));
    const std::vector<Outcome> got = outcomes(mine);
    ASSERT_EQ(got.size(), scenario.steps.size()) << site_.request_log();
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Expected& want = scenario.steps[i];
      EXPECT_EQ(got[i].stayed, want.stayed);
      const std::string href =
          want.next_suffix.starts_with("!") ? want.next_suffix.substr(1) : start + want.next_suffix;
      EXPECT_EQ(got[i].next_href, href);
      EXPECT_TRUE(got[i].next_record.starts_with(want.record_prefix)) << got[i].next_record;
    }
  }
}

TEST_F(LauncherGuard, FramesAndOtherHostsAreNeverSentAnywhere) {
  {
    Program program(kStartBase + std::string("frame"), tool_.path());
    ASSERT_TRUE(program.started());
    auto stayed = site_.wait_for_page("stayed", {{"top", "false"}, {"path", "/"}});
    ASSERT_TRUE(stayed) << "the frame on the launcher entry did not stay";
  }
  {
    Program program(kStartBase + std::string("otherhost"), tool_.path());
    ASSERT_TRUE(program.started());
    auto stayed = site_.wait_for_page("stayed", {{"_host", "other.example"}, {"top", "true"}});
    ASSERT_TRUE(stayed) << "the launcher entry of another host did not stay";
  }
  for (const Report& report : site_.reports()) {
    EXPECT_FALSE(report.at("page") == "arrival" && report.at("step") != "0") << report.at("href");
  }
}

TEST_F(LauncherGuard, ScopeTargetIsPureForPageCode) {
  Program program(kStartBase + std::string("pure"), tool_.path());
  ASSERT_TRUE(program.started());
  auto pure = site_.wait_for_page("pure");
  ASSERT_TRUE(pure) << site_.request_log();
  const std::string s = "\"https://app.kesta.example/app/speechtest?scenario=pure\"";
  // The last: a start address written in capitals is sent back in its serialised form.
  EXPECT_EQ(pure->at("answers"), "[" + s + ",\"\"," + s + ",\"\",\"\",\"\",\"\"," + s + "]");
  EXPECT_EQ(pure->at("unchanged"), "true");
}

}  // namespace
}  // namespace pagescript_test
