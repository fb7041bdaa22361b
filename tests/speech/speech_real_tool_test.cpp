// The speech commands against the real speech tool and the daemon it starts, inside the
// test sandbox: its private HOME and runtime folder hold the daemon's configuration and
// socket, and the daemon ends with the sandbox. There is no sound device, so the daemon's
// sound goes to ALSA's null device (the user configuration written below), and its own
// log, at its most detailed level, shows what reached it and its voice module.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "src/main/speech.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kPatience = std::chrono::seconds(30);

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class RealSpeechTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Outside the sandbox the daemon would start in the caller's own session and stay.
    ASSERT_NE(std::getenv("KESTA_TEST_CA"), nullptr) << "runs only inside tests/sandbox/sandbox.sh";
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    home_ = home;
    ASSERT_EQ(kesta::tts_backend(), std::optional<std::string>("spd-say"))
        << "spd-say is not installed: bash scripts/setup.sh installs speech-dispatcher";
    log_dir_ = home_ / "speech-log";
    fs::create_directories(home_ / ".config" / "speech-dispatcher");
    fs::create_directories(log_dir_);
    std::ofstream(home_ / ".config" / "speech-dispatcher" / "speechd.conf") << "AudioOutputMethod \"alsa\"\n"
                                                                               "LogLevel 5\n"
                                                                               "LogDir \""
                                                                            << log_dir_.string() << "\"\n";
    std::ofstream(home_ / ".asoundrc") << "pcm.!default { type null }\n";
  }

  std::string daemon_log() const { return read_file(log_dir_ / "speech-dispatcher.log"); }

  // Waits until the daemon's log holds `what` at least `times` times; the log either way.
  std::string wait_for_log(const std::string& what, std::size_t times = 1) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    std::string log = daemon_log();
    while (count(log, what) < times && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      log = daemon_log();
    }
    return log;
  }

  fs::path home_, log_dir_;
};

TEST_F(RealSpeechTool, SpeaksThroughTheDaemonWithLanguageAndRateAndStops) {
  const auto available = kesta::tts_available();
  ASSERT_TRUE(available.has_value());
  EXPECT_TRUE(*available);

  const auto spoken = kesta::tts_speak("the stand-in panel speaks", "de-AT", 1.5f);
  ASSERT_TRUE(spoken.has_value()) << spoken.error();
  // The text reached the daemon with the language part of the page's tag and the page's
  // rate, and went on to the voice module.
  const std::string sent = "Command sent to output module: |<speak>the stand-in panel speaks</speak>|";
  const std::string log = wait_for_log(sent);
  for (const std::string& line : {std::string("DATA:|SET SELF LANGUAGE de"), std::string("DATA:|SET SELF RATE 50"),
                                  std::string("DATA:|the stand-in panel speaks"), sent}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(log.find("LANGUAGE de-AT"), std::string::npos);

  // Stopping reaches the daemon as one more cancel.
  const std::size_t cancels = count(daemon_log(), "Cancel received");
  ASSERT_TRUE(kesta::tts_stop().has_value());
  EXPECT_EQ(count(wait_for_log("Cancel received", cancels + 1), "Cancel received"), cancels + 1);
}

}  // namespace
