// The speech commands as pages reach them: the real program in the sandbox, a page of
// the web origin calling them through the page object, and a stand-in speech tool on the
// program's PATH that records the argument vector of every call.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/page-scripts/harness.h"
#include "tests/support/percent_encode.h"
#include "tests/support/processes.h"

namespace {

using nlohmann::json;
using pagescript_test::Args;
using pagescript_test::Program;
using pagescript_test::Report;
using pagescript_test::Site;
using pagescript_test::SpeechToolStandIn;
using test_support::percent_encode;
using test_support::zombie_children;

const Args kCancel = {"-C"};

std::string repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

json call(const std::string& command, json args = json::object()) { return {{"cmd", command}, {"args", args}}; }

class SpeechPageCalls : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(site_.started()) << site_.error(); }

  // Starts the program on the commands page with these phases of calls.
  void start(const std::string& tag, const json& phases, const std::string& path) {
    program_.emplace("https://app.kesta.example/speech/commands.html?tag=" + tag + "#" + percent_encode(phases.dump()),
                     path);
    ASSERT_TRUE(program_->started());
  }

  // The answers of one phase: [{ok, value | error}].
  json answers(const std::string& tag, int phase) {
    auto report = site_.wait_for_page("commands", {{"tag", tag}, {"phase", std::to_string(phase)}});
    if (!report) {
      ADD_FAILURE() << "no answers from phase " << phase << "\n" << site_.request_log();
      return json::array();
    }
    return json::parse(report->at("results"), nullptr, false);
  }

  Site site_;
  std::optional<Program> program_;
};

struct SpeakCase {
  const char* name;
  json args;
  Args spoken;  // the speech call's arguments; empty: nothing may be started
};

std::vector<SpeakCase> speak_cases() {
  const std::string persian = repeat("ش", 400);  // 800 bytes of UTF-8
  const auto said = [](std::vector<std::string> options, const std::string& text) {
    options.push_back("--");
    options.push_back(text);
    return options;
  };
  return {
      {"region cut", {{"text", "lang fa-IR"}, {"lang", "fa-IR"}}, said({"-r", "0", "-l", "fa"}, "lang fa-IR")},
      {"locale cut", {{"text", "lang en_US"}, {"lang", "en_US.UTF-8"}}, said({"-r", "0", "-l", "en"}, "lang en_US")},
      {"empty lang", {{"text", "lang empty"}, {"lang", ""}}, said({"-r", "0", "-l", ""}, "lang empty")},
      {"dash lang", {{"text", "lang dash"}, {"lang", "-IR"}}, said({"-r", "0", "-l", ""}, "lang dash")},
      {"absent lang", {{"text", "lang absent"}}, said({"-r", "0"}, "lang absent")},
      {"null lang", {{"text", "lang null"}, {"lang", nullptr}}, said({"-r", "0"}, "lang null")},
      {"rate 0.05", {{"text", "rate 0.05"}, {"rate", 0.05}}, said({"-r", "-90"}, "rate 0.05")},
      {"rate 1", {{"text", "rate 1"}, {"rate", 1}}, said({"-r", "0"}, "rate 1")},
      {"rate 1.125", {{"text", "rate 1.125"}, {"rate", 1.125}}, said({"-r", "13"}, "rate 1.125")},
      {"rate 0.875", {{"text", "rate 0.875"}, {"rate", 0.875}}, said({"-r", "-13"}, "rate 0.875")},
      {"rate 2.5", {{"text", "rate 2.5"}, {"rate", 2.5}}, said({"-r", "100"}, "rate 2.5")},
      {"rate null", {{"text", "rate null"}, {"rate", nullptr}}, said({"-r", "0"}, "rate null")},
      {"option-like text", {{"text", "-C -w text"}}, said({"-r", "0"}, "-C -w text")},
      {"blanks kept", {{"text", "  padded \n"}}, said({"-r", "0"}, "  padded \n")},
      {"401 characters", {{"text", repeat("k", 400) + "z"}}, said({"-r", "0"}, repeat("k", 400))},
      {"400 Persian letters", {{"text", persian}}, said({"-r", "0"}, persian)},
      {"400 blanks then words", {{"text", repeat(" ", 400) + "words"}}, {}},
  };
}

TEST_F(SpeechPageCalls, SpeakPassesTheseArgumentVectors) {
  SpeechToolStandIn tool;
  const std::vector<SpeakCase> cases = speak_cases();
  json calls = json::array();
  for (const SpeakCase& c : cases) calls.push_back(call("tts_speak", c.args));
  start("speak", json::array({calls}), tool.own_path());

  const json got = answers("speak", 0);
  ASSERT_EQ(got.size(), cases.size()) << got.dump();
  std::map<std::string, Args> expected;  // text -> the whole speech call
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(got[i], json({{"ok", true}, {"value", nullptr}}));
    if (!cases[i].spoken.empty()) expected[cases[i].spoken.back()] = cases[i].spoken;
  }

  // Every spoken case gave one cancel and one speech call; the blank one gave neither.
  const std::vector<Args> recorded = tool.wait_for_calls(2 * expected.size());
  std::map<std::string, Args> spoken;
  std::size_t cancels = 0;
  for (const Args& args : recorded) {
    if (args == kCancel) {
      ++cancels;
      continue;
    }
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(spoken.count(args.back()), 0u) << "spoken twice: " << args.back();
    spoken[args.back()] = args;
  }
  EXPECT_EQ(spoken, expected);
  EXPECT_EQ(cancels, expected.size());
}

// Without the tool nothing speaks and the availability answer is false. Installed while
// the program runs, the tool now speaks, while the availability answer, asked once per
// process, stays false.
TEST_F(SpeechPageCalls, WithoutTheToolThenInstalledWhileRunning) {
  SpeechToolStandIn tool(false);
  const json no_backend = {{"ok", false}, {"error", "no tts backend"}};
  const json null_answer = {{"ok", true}, {"value", nullptr}};
  const json is_false = {{"ok", true}, {"value", false}};
  const json phases = json::array({
      json::array({call("tts_available"), call("tts_speak", {{"text", "hello"}}), call("tts_speak", {{"text", ""}}),
                   call("tts_stop")}),
      json::array({call("tts_available"), call("tts_speak", {{"text", "now it speaks"}}), call("tts_stop")}),
  });
  start("cache", phases, tool.own_path());

  EXPECT_EQ(answers("cache", 0), json::array({is_false, no_backend, no_backend, null_answer}));
  EXPECT_TRUE(tool.calls().empty());

  tool.install();
  site_.serve_text("/speech/proceed", "text/plain", "go");
  EXPECT_EQ(answers("cache", 1), json::array({is_false, null_answer, null_answer}));
  // The speech call is not waited for: the stop's cancel may start before it.
  std::vector<Args> recorded = tool.wait_for_calls(3);
  std::sort(recorded.begin(), recorded.end());
  EXPECT_EQ(recorded, (std::vector<Args>{kCancel, kCancel, {"-r", "0", "--", "now it speaks"}}));
}

// An argument vector ends each argument at U+0000, so a text or language holding one would
// reach the tool cut short: such a call is refused by the argument rules and starts
// nothing, not even the cancel. The call after them shows that the tool is there.
TEST_F(SpeechPageCalls, TextOrLanguageHoldingNulIsRefused) {
  SpeechToolStandIn tool;
  const std::string nul(1, '\0');
  const auto refused = [](const std::string& argument) {
    return json{{"ok", false},
                {"error", "argument " + argument +
                              " of command tts_speak refused: the text holds U+0000, which a program argument "
                              "cannot carry"}};
  };
  const json calls = json::array({
      call("tts_speak", {{"text", "before" + nul + "after"}}),
      call("tts_speak", {{"text", nul}}),
      call("tts_speak", {{"text", repeat("k", 400) + nul}}),
      call("tts_speak", {{"text", "hello"}, {"lang", "fa" + nul + "-IR"}}),
      call("tts_speak", {{"text", "hello"}, {"lang", nul}}),
      call("tts_speak", {{"text", "spoken"}, {"lang", "fa-IR"}}),
  });
  start("nul", json::array({calls}), tool.own_path());
  EXPECT_EQ(answers("nul", 0), json::array({refused("text"),
                                            refused("text"),
                                            refused("text"),
                                            refused("lang"),
                                            refused("lang"),
                                            {{"ok", true}, {"value", nullptr}}}));
  EXPECT_EQ(tool.wait_for_calls(2), (std::vector<Args>{kCancel, {"-r", "0", "-l", "fa", "--", "spoken"}}));
}

TEST_F(SpeechPageCalls, NoZombiesAfterAHundredSpeakCalls) {
  SpeechToolStandIn tool;
  constexpr int kCalls = 100;
  json calls = json::array();
  for (int i = 0; i < kCalls; ++i) calls.push_back(call("tts_speak", {{"text", "call " + std::to_string(i)}}));
  start("zombies", json::array({calls}), tool.own_path());

  const json got = answers("zombies", 0);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kCalls));
  for (const json& answer : got) EXPECT_EQ(answer, json({{"ok", true}, {"value", nullptr}}));
  ASSERT_EQ(tool.wait_for_calls(2 * kCalls).size(), static_cast<std::size_t>(2 * kCalls));

  // Every tool process has written its record; give the last ones time to exit and be
  // reaped. Without a reaper up to 100 zombies stay behind for good.
  const auto deadline = std::chrono::steady_clock::now() + pagescript_test::kPatience;
  while (zombie_children(program_->pid()) > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(zombie_children(program_->pid()), 0);
}

}  // namespace
