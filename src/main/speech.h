// The speech commands: text read aloud through the desktop speech dispatcher's
// command-line tool, started by name through the executable search path, never
// through a shell.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/webview/invoke.h"

namespace kesta {

inline constexpr std::string_view kSpeechTool = "spd-say";
inline constexpr std::string_view kNoTtsBackend = "no tts backend";
// Longest text handed to the tool, in Unicode scalar values.
inline constexpr std::size_t kMaxSpokenCharacters = 400;

// Looks for the tool with "which"; its name when found. Runs and waits for "which".
std::optional<std::string> tts_backend();

// Whether the tool is there, probed once in the life of the process: the first answer
// holds even when the tool is installed or removed later. Never fails.
std::expected<bool, std::string> tts_available();

// Cancels all current speech when the tool is there (waits for the cancel call).
// Never fails.
std::expected<void, std::string> tts_stop();

// Cancels current speech and starts speaking the first 400 characters of text, without
// waiting for the speech to end. A text that is only white space is not spoken and
// cancels nothing. Fails with kNoTtsBackend without the tool, or with the system's
// error text when the speech call cannot be started. An absent rate is 1.0.
std::expected<void, std::string> tts_speak(std::string_view text, std::optional<std::string_view> lang,
                                           std::optional<float> rate);

// The page commands tts_available, tts_stop and tts_speak (arguments text, then lang and
// rate, both optional).
platform::webview::Answer tts_available(platform::webview::Invocation& call);
platform::webview::Answer tts_stop(platform::webview::Invocation& call);
platform::webview::Answer tts_speak(platform::webview::Invocation& call);

// The tool's rate argument for a page rate (1.0 is normal): "-90" to "100".
std::string speech_rate_arg(float rate);

}  // namespace kesta
