// The decoding of a page call's path and argument texts: no engine object is touched here,
// so what a page controls can be checked (and fuzzed) without a display.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/base64.h"
#include "platform/base/text.h"
#include "platform/url/url.h"
#include "platform/webview/argument_json.h"
#include "platform/webview/main_thread.h"
#include "platform/webview/page_calls.h"

namespace platform::webview {
namespace {

using nlohmann::json;

// Strict: whole quanta of four, "=" only as the padding of the last one.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else {
        if (pad) return std::nullopt;  // data after padding
        v[k] = base::base64::value_of(c);
        if (v[k] == base::base64::kNotBase64) return std::nullopt;
      }
    }
    const std::uint32_t triple = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(triple >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(triple >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(triple));
  }
  return out;
}

}  // namespace

namespace detail {

// The text of the last large string argument, kept for the next one (event-loop thread
// only): the reader fills it in place of a fresh allocation.
std::string& spare_argument_text() {
  static std::string text;
  return text;
}

std::string malformed_call(std::string_view why) {
  std::string text(kMalformedCallError);
  text += ": ";
  text += why;
  return text;
}

}  // namespace detail

std::expected<std::string, std::string> command_from_path(std::string_view path) {
  if (path.size() < 2 || path.front() != '/') return std::unexpected(detail::malformed_call("no command name"));
  const std::string_view encoded = path.substr(1);
  // Each byte of a name takes at most three characters of the path ("%FF"): a longer path
  // is refused before it is decoded.
  if (encoded.size() > 3 * kMaxCommandNameBytes)
    return std::unexpected(detail::malformed_call("command name too long"));
  std::string name = url::percent_decode(encoded);
  if (name.size() > kMaxCommandNameBytes) return std::unexpected(detail::malformed_call("command name too long"));
  return name;
}

std::expected<Arguments, std::string> decode_arguments(std::optional<std::string_view> args_header,
                                                       std::optional<std::string_view> raw_header) {
  if (args_header.has_value() == raw_header.has_value()) {
    return std::unexpected(detail::malformed_call("expected one argument header"));
  }
  if (raw_header) {
    auto bytes = base64_decode(*raw_header);
    if (!bytes) return std::unexpected(detail::malformed_call("raw body is not base64"));
    return Arguments{RawBody{std::move(*bytes)}};
  }
  return decode_argument_text(url::percent_decode(*args_header));
}

std::optional<std::size_t> open_string_quote(std::string_view head) {
  for (std::size_t i = head.size(); i-- > 0;) {
    const auto c = static_cast<unsigned char>(head[i]);
    if (c == '"') return i;
    if (c == '\\' || c < 0x20) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::expected<Arguments, std::string>> decode_split_argument_text(std::string_view prefix,
                                                                                std::string& rest) {
  // What may follow the large string's closing quote; more goes the whole way.
  constexpr std::size_t kMostAfter = 4096;
  if (prefix.empty() || prefix.back() != '"') return std::nullopt;
  // Only an object is taken this way: once the text has moved into the value, nothing may
  // fail any more. Asked first, before the long scan of the string.
  std::string_view start = prefix;
  if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
  const std::size_t first = start.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos || start[first] != '{') return std::nullopt;
  const auto plain = plain_run_length(rest);
  if (!plain || *plain == rest.size() || rest[*plain] != '"') return std::nullopt;
  const std::string_view after = std::string_view(rest).substr(*plain + 1);
  if (after.size() > kMostAfter) return std::nullopt;
  // The body with the string's text left out: an empty string stands for it.
  std::string small;
  small.reserve(prefix.size() + 1 + after.size());
  small.append(prefix);
  small += '"';
  small.append(after);
  auto read = read_argument_json_standing_for(small, kMaxArgumentDepth, prefix.size() - 1, rest, *plain);
  if (!read) return std::nullopt;
  return std::expected<Arguments, std::string>(Arguments{std::move(*read)});
}

std::expected<Arguments, std::string> decode_argument_text(std::string_view text) {
  // The reader checks UTF-8 as it goes; a text that fails anywhere is named for being
  // ill-formed before it is named for its syntax.
  auto read = read_argument_json(text, kMaxArgumentDepth, on_main_thread() ? &detail::spare_argument_text() : nullptr);
  if (!read && !base::is_valid_utf8(text)) return std::unexpected(detail::malformed_call("arguments are not UTF-8"));
  if (!read) {
    return std::unexpected(detail::malformed_call(read.error() == JsonFailure::kTooDeep ? "arguments nested too deeply"
                                                                                        : "arguments are not JSON"));
  }
  json value = std::move(*read);
  if (value.is_null()) value = json::object();
  if (!value.is_object()) return std::unexpected(detail::malformed_call("arguments must be an object"));
  return Arguments{std::move(value)};
}

}  // namespace platform::webview
