// UTF-8 well-formedness and White_Space trimming, on the edges of both rules.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>
#include <string_view>

#include "platform/base/text.h"

namespace {

using namespace std::string_view_literals;

TEST(Utf8, WellFormedAsUnicodeDefinesIt) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const std::string ascii_run(8, 'a');  // past the eight-byte stride
  const Case cases[] = {
      {""sv, true},
      {"plain"sv, true},
      {"a\0b"sv, true},  // U+0000 is a character like any other
      {"\xC2\x80"sv, true},
      {"\xDF\xBF"sv, true},
      {"\xE0\xA0\x80"sv, true},
      {"\xED\x9F\xBF"sv, true},  // the last one before the surrogates
      {"\xEE\x80\x80"sv, true},
      {"\xF0\x90\x80\x80"sv, true},
      {"\xF4\x8F\xBF\xBF"sv, true},  // U+10FFFF
      {"\xC0\x80"sv, false},         // overlong U+0000
      {"\xC1\xBF"sv, false},
      {"\xE0\x9F\xBF"sv, false},      // overlong three bytes
      {"\xF0\x8F\xBF\xBF"sv, false},  // overlong four bytes
      {"\xED\xA0\x80"sv, false},      // surrogate U+D800
      {"\xED\xBF\xBF"sv, false},      // surrogate U+DFFF
      {"\xF4\x90\x80\x80"sv, false},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80"sv, false},
      {"\xFF"sv, false},
      {"\x80"sv, false},          // a lone continuation byte
      {"\xE2\x82"sv, false},      // cut short at the end
      {"\xE2\x28\xA1"sv, false},  // a continuation byte missing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::base::is_valid_utf8(c.text), c.valid) << testing::PrintToString(std::string(c.text));
    // The same after a run of ASCII, which is read eight bytes at a time, and before it.
    EXPECT_EQ(platform::base::is_valid_utf8(ascii_run + std::string(c.text)), c.valid);
    EXPECT_EQ(platform::base::is_valid_utf8(std::string(c.text) + ascii_run), c.valid);
  }
}

TEST(WhiteSpace, TrimsEveryWhiteSpaceCharacterAndNothingElse) {
  // The 25 characters of White_Space.
  const std::string_view spaces[] = {
      "\t"sv,           "\n"sv,           "\v"sv,           "\f"sv,           "\r"sv,           " "sv,
      "\xC2\x85"sv,     "\xC2\xA0"sv,     "\xE1\x9A\x80"sv, "\xE2\x80\x80"sv, "\xE2\x80\x81"sv, "\xE2\x80\x82"sv,
      "\xE2\x80\x83"sv, "\xE2\x80\x84"sv, "\xE2\x80\x85"sv, "\xE2\x80\x86"sv, "\xE2\x80\x87"sv, "\xE2\x80\x88"sv,
      "\xE2\x80\x89"sv, "\xE2\x80\x8A"sv, "\xE2\x80\xA8"sv, "\xE2\x80\xA9"sv, "\xE2\x80\xAF"sv, "\xE2\x81\x9F"sv,
      "\xE3\x80\x80"sv,
  };
  for (std::string_view space : spaces) {
    const std::string text = std::string(space) + "x" + std::string(space) + "y" + std::string(space);
    EXPECT_EQ(platform::base::trim_white_space(text), std::string("x") + std::string(space) + "y")
        << testing::PrintToString(std::string(space));
  }
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case kept[] = {
      {""sv, ""sv},
      {" \t "sv, ""sv},
      {"\xE2\x80\x8B"
       "a"sv,
       "\xE2\x80\x8B"
       "a"sv},                             // ZERO WIDTH SPACE is not White_Space
      {"\x85 a \x85"sv, "\x85 a \x85"sv},  // a lone byte 0x85 is not NEXT LINE
      {" \xFF "sv, "\xFF"sv},              // ill-formed bytes are never white space
      {" \xE2\x80"sv, "\xE2\x80"sv},       // a cut-short space at the end stays
      {"\0 a"sv, "\0 a"sv},                // U+0000 is not white space
  };
  for (const Case& c : kept) {
    EXPECT_EQ(platform::base::trim_white_space(c.text), c.trimmed) << testing::PrintToString(std::string(c.text));
  }
  // Every ASCII character is trimmed exactly when ICU gives it the White_Space property.
  for (int c = 0; c < 0x80; ++c) {
    const std::string text = std::string(1, static_cast<char>(c)) + "x";
    const bool space = u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
    EXPECT_EQ(platform::base::trim_white_space(text), space ? "x" : text) << "character " << c;
  }
}

}  // namespace
