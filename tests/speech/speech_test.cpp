// The speech commands with real child processes. A stand-in speech tool, written into a
// private bin folder that becomes the whole PATH, records the argument vector of every
// call it gets; "which" is linked in from the system.
#include "src/main/speech.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using test_support::zombie_children;
using Args = std::vector<std::string>;

namespace {

constexpr auto kPatience = std::chrono::seconds(20);

std::string repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

std::optional<fs::path> find_on_path(const std::string& path_list, const std::string& name) {
  std::stringstream folders(path_list);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    fs::path candidate = fs::path(folder) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

class SpeechTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "/usr/bin:/bin";
    bin_ = root_ / "bin";
    calls_ = root_ / "calls";
    fs::create_directories(bin_);
    fs::create_directories(calls_);
    auto which = find_on_path(saved_path_, "which");
    ASSERT_TRUE(which) << "the tests need the system's which";
    fs::create_symlink(*which, bin_ / "which");
    set_path(bin_.string());
  }

  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  static void set_path(const std::string& value) { setenv("PATH", value.c_str(), 1); }

  // The stand-in tool: each call writes its arguments, NUL-separated, to a file of its
  // own named after the time it started, renamed into place only when complete.
  void install_tool() {
    const fs::path tool = bin_ / "spd-say";
    std::ofstream script(tool);
    script << "#!/bin/sh\n"
              "n=$(/usr/bin/date +%s%N)\n"
              "printf '%s\\0' \"$@\" > '"
           << calls_.string()
           << "/.part.'$n.$$\n"
              "/usr/bin/mv '"
           << calls_.string() << "/.part.'$n.$$ '" << calls_.string() << "/call.'$n.$$\n";
    script.close();
    fs::permissions(tool, fs::perms::owner_all);
  }

  // A tool that "which" accepts but that cannot be started.
  void install_broken_tool() {
    const fs::path tool = bin_ / "spd-say";
    std::ofstream(tool) << "#!/nonexistent/interpreter\n";
    fs::permissions(tool, fs::perms::owner_all);
  }

  std::vector<fs::path> call_files() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(calls_)) {
      if (entry.path().filename().string().starts_with("call.")) files.push_back(entry.path());
    }
    // "call.<nanoseconds>.<pid>": the same number of digits for years to come.
    std::sort(files.begin(), files.end());
    return files;
  }

  // Waits until at least count calls were recorded, then gives them in the order they
  // started and forgets them.
  std::vector<Args> take_calls(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (call_files().size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::vector<Args> calls;
    for (const fs::path& file : call_files()) {
      std::ifstream in(file, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), {}};
      Args args;
      std::size_t start = 0;
      for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
        args.push_back(bytes.substr(start, end - start));
      }
      calls.push_back(args);
      fs::remove(file);
    }
    return calls;
  }

  std::string saved_path_;
  test_support::TempDir root_dir_{"speech-test"};
  fs::path root_ = root_dir_.path();
  fs::path bin_, calls_;
};

struct SpeakCase {
  const char* name;
  std::string text;
  std::optional<std::string> lang;
  std::optional<float> rate;
  Args expected;  // the speech call's arguments after the program name
};

std::vector<SpeakCase> speak_cases() {
  const std::string persian_400 = repeat("ش", 400);
  return {
      {"plain", "hello", std::nullopt, std::nullopt, {"-r", "0", "--", "hello"}},
      {"region_cut", "salam", "fa-IR", std::nullopt, {"-r", "0", "-l", "fa", "--", "salam"}},
      {"locale_cut", "hi", "en_US.UTF-8", std::nullopt, {"-r", "0", "-l", "en", "--", "hi"}},
      {"bare_language", "hallo", "de", std::nullopt, {"-r", "0", "-l", "de", "--", "hallo"}},
      {"case_kept", "hi", "EN-gb", std::nullopt, {"-r", "0", "-l", "EN", "--", "hi"}},
      {"empty_lang", "hi", "", std::nullopt, {"-r", "0", "-l", "", "--", "hi"}},
      {"dash_lang", "hi", "-x", std::nullopt, {"-r", "0", "-l", "", "--", "hi"}},
      {"underscore_lang", "hi", "_x", std::nullopt, {"-r", "0", "-l", "", "--", "hi"}},
      {"rate_below_floor", "hi", std::nullopt, 0.05f, {"-r", "-90", "--", "hi"}},
      {"rate_one", "hi", std::nullopt, 1.0f, {"-r", "0", "--", "hi"}},
      {"rate_half_up", "hi", std::nullopt, 1.125f, {"-r", "13", "--", "hi"}},
      {"rate_half_down", "hi", std::nullopt, 0.875f, {"-r", "-13", "--", "hi"}},
      {"rate_above_ceiling", "hi", std::nullopt, 2.5f, {"-r", "100", "--", "hi"}},
      {"option_like_text", "-C now", std::nullopt, std::nullopt, {"-r", "0", "--", "-C now"}},
      {"blanks_kept", "  padded\n", std::nullopt, std::nullopt, {"-r", "0", "--", "  padded\n"}},
      {"cut_401", repeat("a", 400) + "b", std::nullopt, std::nullopt, {"-r", "0", "--", repeat("a", 400)}},
      {"persian_400_whole", persian_400, std::nullopt, std::nullopt, {"-r", "0", "--", persian_400}},
      {"persian_401_cut", persian_400 + "پ", std::nullopt, std::nullopt, {"-r", "0", "--", persian_400}},
      // A character outside the BMP counts once, not as two UTF-16 units.
      {"astral_counts_once",
       repeat("a", 399) + "😀z",
       std::nullopt,
       std::nullopt,
       {"-r", "0", "--", repeat("a", 399) + "😀"}},
      // Only the emptiness test trims: blanks that are cut with text are kept.
      {"blank_then_text_at_limit",
       repeat(" ", 399) + "xy",
       std::nullopt,
       std::nullopt,
       {"-r", "0", "--", repeat(" ", 399) + "x"}},
  };
}

TEST_F(SpeechTest, SpeakCancelsThenSpeaksWithTheseArguments) {
  install_tool();
  for (const SpeakCase& c : speak_cases()) {
    SCOPED_TRACE(c.name);
    std::optional<std::string_view> lang;
    if (c.lang) lang = *c.lang;
    const auto answer = kesta::tts_speak(c.text, lang, c.rate);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const std::vector<Args> calls = take_calls(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], Args{"-C"});
    EXPECT_EQ(calls[1], c.expected);
  }
}

TEST_F(SpeechTest, BlankTextStartsNothing) {
  install_tool();
  const std::string cases[] = {"", "   ", repeat(" ", 400) + "words after the limit", "\u00a0\u3000\u2028\t\n",
                               repeat("\u2003", 400) + "x"};
  for (const std::string& text : cases) {
    const auto answer = kesta::tts_speak(text, "fa-IR", 1.0f);
    EXPECT_TRUE(answer.has_value());
  }
  // A later real call proves the tool works; only its own two calls may be recorded.
  ASSERT_TRUE(kesta::tts_speak("after", std::nullopt, std::nullopt).has_value());
  const std::vector<Args> calls = take_calls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], Args{"-C"});
  EXPECT_EQ(calls[1], (Args{"-r", "0", "--", "after"}));
}

TEST_F(SpeechTest, StopCancelsAndWaits) {
  install_tool();
  ASSERT_TRUE(kesta::tts_stop().has_value());
  // The cancel call was waited for, so its record is already complete.
  EXPECT_EQ(call_files().size(), 1u);
  EXPECT_EQ(take_calls(1), std::vector<Args>{Args{"-C"}});
}

TEST_F(SpeechTest, BackendFoundOnlyWhenWhichFindsTheTool) {
  EXPECT_EQ(kesta::tts_backend(), std::nullopt);
  install_tool();
  EXPECT_EQ(kesta::tts_backend(), std::optional<std::string>("spd-say"));
  set_path((root_ / "empty").string());  // not even "which"
  EXPECT_EQ(kesta::tts_backend(), std::nullopt);
}

TEST_F(SpeechTest, WithoutTheToolNothingIsStarted) {
  for (const std::string& path : {bin_.string(), (root_ / "nothing-here").string()}) {
    SCOPED_TRACE(path);
    set_path(path);
    for (const std::string_view text : {"hello", "", "   "}) {
      const auto answer = kesta::tts_speak(text, "fa-IR", 1.0f);
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error(), "no tts backend");
    }
    EXPECT_TRUE(kesta::tts_stop().has_value());
  }
}

TEST_F(SpeechTest, SpeechCallThatCannotStartGivesTheSystemError) {
  install_broken_tool();
  const auto answer = kesta::tts_speak("hello", std::nullopt, std::nullopt);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(kesta::tts_stop().has_value());  // a failed cancel is not reported
}

// The only test here that calls tts_available: its cache lasts for the process.
TEST_F(SpeechTest, AvailabilityIsProbedOnceWhileSpeakLooksEachTime) {
  const auto first = kesta::tts_available();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(*first);

  install_tool();
  const auto later = kesta::tts_available();
  ASSERT_TRUE(later.has_value());
  EXPECT_FALSE(*later);
  ASSERT_TRUE(kesta::tts_speak("now it speaks", std::nullopt, std::nullopt).has_value());
  const std::vector<Args> calls = take_calls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], (Args{"-r", "0", "--", "now it speaks"}));
  EXPECT_FALSE(*kesta::tts_available());
}

TEST_F(SpeechTest, FinishedSpeechProcessesAreReaped) {
  install_tool();
  constexpr int kCalls = 100;
  for (int i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(kesta::tts_speak("call " + std::to_string(i), std::nullopt, 1.5f).has_value());
  }
  EXPECT_EQ(take_calls(2 * kCalls).size(), static_cast<std::size_t>(2 * kCalls));
  // Every tool process has written its record; give the last ones time to exit and be
  // reaped. A missing reaper leaves up to 100 zombies here for good.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (zombie_children(getpid()) > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(zombie_children(getpid()), 0);
}

// The reaper must not take the exit status of children that other code waits for.
TEST_F(SpeechTest, OtherChildrenKeepTheirExitStatus) {
  install_tool();
  ASSERT_TRUE(kesta::tts_speak("busy", std::nullopt, std::nullopt).has_value());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(7);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  take_calls(2);
}

TEST(SpeechRateArg, SinglePrecisionWithHalvesAwayFromZero) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    float rate;
    const char* expected;
  } cases[] = {
      {1.0f, "0"},     {0.5f, "-50"},    {1.5f, "50"},   {2.0f, "100"},  {3.0f, "100"},  {kInf, "100"},
      {0.1f, "-90"},   {0.05f, "-90"},   {0.0f, "-90"},  {-1.0f, "-90"}, {-kInf, "-90"}, {1.125f, "13"},
      {0.875f, "-13"}, {1.9999f, "100"}, {0.25f, "-75"}, {0.996f, "0"},  // -0.4 rounds to zero, written without a sign
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kesta::speech_rate_arg(c.rate), c.expected) << "rate " << c.rate;
  }
}

}  // namespace
