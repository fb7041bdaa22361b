#include "src/main/locale.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "platform/base/text.h"

namespace kesta {
namespace {

constexpr std::string_view kCutCharacters = "-.@_";
constexpr std::array<std::string_view, 5> kPersianTags = {"fa", "fas", "per", "pes", "prs"};
constexpr std::array<const char*, 3> kLocaleVariables = {"LC_ALL", "LC_MESSAGES", "LANG"};

// An unset variable, or one whose value is not UTF-8, counts as absent.
std::optional<std::string_view> read_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !platform::base::is_valid_utf8(value)) return std::nullopt;
  return std::string_view(value);
}

std::string_view language_part(std::string_view text) { return text.substr(0, text.find_first_of(kCutCharacters)); }

}  // namespace

bool is_persian_tag(std::string_view tag) {
  const std::string_view trimmed = platform::base::trim_white_space(tag);
  if (trimmed.empty()) return false;
  const std::string language = platform::base::ascii_lower(language_part(trimmed));
  for (std::string_view persian : kPersianTags) {
    if (language == persian) return true;
  }
  return false;
}

std::string panel_title() {
  std::optional<std::string_view> locale;
  for (const char* name : kLocaleVariables) {
    if (auto value = read_variable(name)) {
      if (std::string_view trimmed = platform::base::trim_white_space(*value); !trimmed.empty()) {
        locale = trimmed;
        break;
      }
    }
  }
  if (!locale || *locale == "C" || *locale == "POSIX" || locale->starts_with("C.")) {
    return std::string(kEnglishTitle);
  }

  std::string_view candidate = *locale;
  if (auto language = read_variable("LANGUAGE")) {
    std::string_view list = platform::base::trim_white_space(*language);
    while (!list.empty()) {
      const size_t colon = list.find(':');
      std::string_view item = platform::base::trim_white_space(list.substr(0, colon));
      if (!item.empty()) {
        candidate = item;
        break;
      }
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  return std::string(is_persian_tag(candidate) ? kPersianTitle : kEnglishTitle);
}

std::string boot_language() {
  for (const char* name : kLocaleVariables) {
    auto value = read_variable(name);
    if (!value) continue;
    std::string_view part = language_part(*value);
    std::string lowered;
    if (std::all_of(part.begin(), part.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      // ASCII lowers to ASCII letter by letter under every rule, so the usual value needs
      // none of ICU's casing code or data.
      lowered = platform::base::ascii_lower(part);
    } else {
      // Full Unicode lower-casing with the root locale, so no language-specific rule applies.
      icu::UnicodeString text =
          icu::UnicodeString::fromUTF8(icu::StringPiece(part.data(), static_cast<int32_t>(part.size())));
      text.toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    }
    if (lowered.size() == 2) return lowered;
  }
  return {};
}

}  // namespace kesta
