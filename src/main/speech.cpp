#include "src/main/speech.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <vector>

#include "platform/base/os_error.h"
#include "platform/base/reaper.h"
#include "platform/base/text.h"
#include "platform/webview/arguments.h"
#include "src/main/spawn.h"

namespace kesta {
namespace {

constexpr const char* kWhich = "which";
constexpr const char* kCancelOption = "-C";

// Starts a program found through PATH with this argument vector (program name first).
std::expected<pid_t, std::string> start(const std::vector<std::string>& argv, bool quiet) {
  auto pid = spawn_program(argv, {.search_path = true, .quiet = quiet});
  if (!pid) return std::unexpected(platform::base::os_error_text(pid.error()));
  return *pid;
}

// The child's wait status, or none when waiting failed.
std::optional<int> wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return status;
}

// Runs "spd-say -C" and waits for it; its outcome does not matter.
void cancel_speech() {
  auto pid = start({std::string(kSpeechTool), kCancelOption}, false);
  if (pid) (void)wait_for(*pid);
}

// The byte length of the first max_characters scalar values of a UTF-8 text. A malformed
// sequence counts as one character, as far as it reaches.
std::size_t prefix_bytes(std::string_view text, std::size_t max_characters) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t offset = 0;
  for (std::size_t count = 0; count < max_characters && offset < length; ++count) {
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
  }
  return static_cast<std::size_t>(offset);
}

// The language part of a tag: what comes before its first "-" or "_", maybe nothing.
std::string_view language_part(std::string_view lang) { return lang.substr(0, lang.find_first_of("-_")); }

// Touched only by the event-loop thread, which runs every speech command.
bool tts_probed = false;
bool tts_present = false;

}  // namespace

std::optional<std::string> tts_backend() {
  auto pid = start({kWhich, std::string(kSpeechTool)}, true);
  if (!pid) return std::nullopt;
  const std::optional<int> status = wait_for(*pid);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  return std::string(kSpeechTool);
}

std::expected<bool, std::string> tts_available() {
  if (!tts_probed) {
    tts_present = tts_backend().has_value();
    tts_probed = true;
  }
  return tts_present;
}

std::expected<void, std::string> tts_stop() {
  if (tts_backend()) cancel_speech();
  return {};
}

std::expected<void, std::string> tts_speak(std::string_view text, std::optional<std::string_view> lang,
                                           std::optional<float> rate) {
  if (!tts_backend()) return std::unexpected(std::string(kNoTtsBackend));

  const std::string_view cut = text.substr(0, prefix_bytes(text, kMaxSpokenCharacters));
  if (platform::base::trim_white_space(cut).empty()) return {};

  cancel_speech();

  std::vector<std::string> argv = {std::string(kSpeechTool), "-r", speech_rate_arg(rate.value_or(1.0f))};
  if (lang) {
    argv.emplace_back("-l");
    argv.emplace_back(language_part(*lang));
  }
  argv.emplace_back("--");  // whatever the text starts with, it is never an option
  argv.emplace_back(cut);

  auto pid = start(argv, true);
  if (!pid) return std::unexpected(pid.error());
  (void)platform::base::reap_when_done(*pid);
  return {};
}

std::string speech_rate_arg(float rate) {
  // NaN cannot come from a page (JSON has none); it is taken as the normal rate.
  if (std::isnan(rate)) rate = 1.0f;
  if (rate < 0.1f) rate = 0.1f;
  if (rate > 2.0f) rate = 2.0f;
  const float v = (rate - 1.0f) * 100.0f;
  auto value = static_cast<std::int32_t>(std::round(v));  // halves away from zero
  if (value < -100) value = -100;
  if (value > 100) value = 100;
  return std::to_string(value);
}

namespace wv = platform::webview;

wv::Answer tts_available(wv::Invocation&) { return wv::to_answer(tts_available()); }

wv::Answer tts_stop(wv::Invocation&) { return wv::to_answer(tts_stop()); }

// The text and the language go to the speech tool as program arguments.
wv::Answer tts_speak(wv::Invocation& call) {
  auto text = wv::read_program_argument(call, "text");
  if (!text) return std::unexpected(text.error());
  auto lang = wv::read_optional_program_argument(call, "lang");
  if (!lang) return std::unexpected(lang.error());
  auto rate = wv::read_optional_single(call, "rate", 1.0f);
  if (!rate) return std::unexpected(rate.error());
  std::optional<std::string_view> lang_view;
  if (*lang) lang_view = **lang;
  return wv::to_answer(tts_speak(*text, lang_view, *rate));
}

}  // namespace kesta
