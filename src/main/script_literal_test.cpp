// Script string literals: the exact text written, and what a real JavaScript engine
// reads back from it.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <cstdio>
#include <string>

#include "src/main/script_literal.h"

namespace {

using namespace std::string_literals;

// Both texts are std::string, so a NUL inside one counts as a character instead of ending it.
struct Case {
  const char* what;
  std::string text;
  std::string literal;
};

const Case kCases[] = {
    {"plain", "abc", R"("abc")"},
    {"empty", "", R"("")"},
    {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
    {"single quote and space kept", "it's a", R"("it's a")"},
    {"line feed, return, tab", "a\nb\rc\td", R"("a\nb\rc\td")"},
    {"NUL", "a\0b"s, R"("a\0b")"},
    {"NUL before a digit",
     "\0"s
     "1",
     R"("\u{0}1")"},
    {"bell", "\a", R"("\u{7}")"},
    {"zero-width non-joiner", "\u200c", R"("\u{200c}")"},
    {"zero-width joiner", "\u200d", R"("\u{200d}")"},
    {"combining accent", "e\u0301", R"("e\u{301}")"},
    {"no-break space", "\u00a0", R"("\u{a0}")"},
    {"line separator", "\u2028", R"("\u{2028}")"},
    {"byte order mark", "\ufeff", R"("\u{feff}")"},
    {"private use", "\ue000", R"("\u{e000}")"},
    {"unassigned", "\u0378", R"("\u{378}")"},
    {"DEL", "\x7f", R"("\u{7f}")"},
    {"Persian letters", "ونترل", "\"ونترل\""},
    {"emoji with skin tone", "\U0001f44d\U0001f3fd", "\"\U0001f44d\U0001f3fd\""},
    {"address", "https://app.kesta.example/a\"b\\c?x=1", R"("https://app.kesta.example/a\"b\\c?x=1")"},
};

// Evaluates the literal in JavaScriptCore and returns the string it denotes.
std::string read_back(const std::string& literal) {
  JSCContext* context = jsc_context_new();
  JSCValue* value = jsc_context_evaluate(context, literal.c_str(), static_cast<gssize>(literal.size()));
  // Taken as bytes with a length, since a C string would end at the first NUL and the NUL rows
  // would come back cut short.
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // Copied before the unref below, which may free the memory that data points into.
  std::string text(data, size);
  g_bytes_unref(bytes);
  g_object_unref(value);
  g_object_unref(context);
  return text;
}

TEST(ScriptLiteral, WritesEachCharacterByItsRule) {
  for (const Case& c : kCases) EXPECT_EQ(kesta::script_string_literal(c.text), c.literal) << c.what;
}

// The exact form alone would not prove that an engine accepts it, so the same rows are also
// evaluated.
TEST(ScriptLiteral, ReadsBackAsTheSameText) {
  for (const Case& c : kCases) {
    EXPECT_EQ(read_back(kesta::script_string_literal(c.text)), c.text) << c.what;
  }
}

// Every ASCII character by the rule: the controls and DEL as escapes (the five with short
// escapes aside), the quote and backslash escaped, every other character as it is; each
// reads back as itself.
TEST(ScriptLiteral, EveryAsciiCharacter) {
  // Stops at 0x7f, since a lone byte from 0x80 up is not valid UTF-8 and could not read back as
  // itself.
  for (int c = 0; c < 0x80; ++c) {
    // Built from a count and a character, so that 0 gives a text of one NUL and not an empty one.
    const std::string text(1, static_cast<char>(c));
    std::string expected;
    switch (c) {
      case 0:
        expected = R"(\0)";
        break;
      case '\t':
        expected = R"(\t)";
        break;
      case '\n':
        expected = R"(\n)";
        break;
      case '\r':
        expected = R"(\r)";
        break;
      case '"':
        expected = R"(\")";
        break;
      case '\\':
        expected = R"(\\)";
        break;
      default: {
        char escape[16];
        std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
        expected = c < 0x20 || c == 0x7f ? std::string(escape) : text;
      }
    }
    EXPECT_EQ(kesta::script_string_literal(text), "\"" + expected + "\"") << "character " << c;
    EXPECT_EQ(read_back(kesta::script_string_literal(text)), text) << "character " << c;
  }
}

TEST(ScriptLiteral, BrokenUtf8BecomesReplacementCharacter) {
  // The literal is split after \xff because b is a hex digit and would be taken into the escape.
  // This text cannot stand in kCases, as it does not read back as itself.
  EXPECT_EQ(kesta::script_string_literal("a\xff"
                                         "b"),
            "\"a\uFFFDb\"");
}

}  // namespace
