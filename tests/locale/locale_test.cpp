// The title and boot-language rules against the locale variables, one case a row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "src/main/locale.h"

namespace {

const char* const kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Sets exactly the given variables and unsets the other locale variables.
void set_locale(const std::map<std::string, std::string>& values) {
  for (const char* name : kVariables) unsetenv(name);
  for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
}

struct Case {
  const char* what;
  std::map<std::string, std::string> env;
  bool persian_title;
  const char* boot_language;
};

const Case kCases[] = {
    {"no variable", {}, false, ""},
    {"LANG fa_IR.UTF-8", {{"LANG", "fa_IR.UTF-8"}}, true, "fa"},
    {"LC_ALL C wins the title, LANG the language", {{"LC_ALL", "C"}, {"LANG", "fa_IR.UTF-8"}}, false, "fa"},
    {"LANGUAGE decides the title", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fa:en"}}, true, "en"},
    {"LANGUAGE's first item decides", {{"LANG", "fa_IR.UTF-8"}, {"LANGUAGE", "en_US:fa"}}, false, "fa"},
    {"LANGUAGE without a locale", {{"LANGUAGE", "fa"}}, false, ""},
    {"blank LANGUAGE item passed over", {{"LANG", "en_US"}, {"LANGUAGE", " : fa"}}, true, "en"},
    {"blank LC_ALL passed over", {{"LC_ALL", " "}, {"LC_MESSAGES", "fa_IR"}}, true, "fa"},
    {"two spaces are a language", {{"LC_ALL", "  "}, {"LC_MESSAGES", "fa_IR"}}, true, "  "},
    {"upper case", {{"LANG", "FA"}}, true, "fa"},
    {"three-letter tag", {{"LANG", "fas_IR"}}, true, ""},
    {"C.UTF-8", {{"LANG", "C.UTF-8"}}, false, ""},
    // A C or POSIX locale chooses English before LANGUAGE is read, even when LANGUAGE
    // names Persian.
    {"C before a Persian LANGUAGE", {{"LC_ALL", "C"}, {"LANGUAGE", "fa"}}, false, ""},
    {"POSIX before a Persian LANGUAGE", {{"LC_MESSAGES", "POSIX"}, {"LANGUAGE", "fa_IR:en"}}, false, ""},
    {"C. before a Persian LANGUAGE", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "per"}}, false, ""},
    {"trimmed C before a Persian LANGUAGE", {{"LANG", " C\t"}, {"LANGUAGE", "fa"}}, false, ""},
    {"C. alone is special too", {{"LANG", "C."}, {"LANGUAGE", "fa"}}, false, ""},
    {"a C-like locale is not special", {{"LANG", "CA.UTF-8"}, {"LANGUAGE", "fa"}}, true, "ca"},
    {"POSIX", {{"LANG", "POSIX"}}, false, ""},
    {"lower-case posix is no special case", {{"LANG", "posix"}}, false, ""},
    {"lower-case c is no special case", {{"LANG", "c"}, {"LANGUAGE", "fa"}}, true, ""},
    {"C_x is no special case", {{"LANG", "C_x"}, {"LANGUAGE", "per"}}, true, ""},
    {"fa@latin", {{"LC_MESSAGES", "fa@latin"}}, true, "fa"},
    {"leading blank", {{"LANG", " fa_IR"}}, true, ""},
    {"Unicode white space trimmed", {{"LANG", "\u3000fa-IR\u00a0"}}, true, ""},
    {"prs and pes", {{"LANG", "prs_AF"}, {"LANGUAGE", "pes"}}, true, ""},
    {"not UTF-8 counts as absent", {{"LC_ALL", "fa\xff"}, {"LANG", "de_DE"}}, false, "de"},
    // Full lower-casing: U+0130 becomes "i" and a combining dot, three bytes.
    {"dotted capital I lowered in full", {{"LC_ALL", "\u0130"}, {"LANG", "EN"}}, false, "en"},
    // A Greek capital lowers to two bytes, which ASCII-only casing would not do.
    {"non-ASCII capital", {{"LANG", "\u03a3"}}, false, "\u03c3"},
    // KELVIN SIGN lowers to an ASCII k: a language of two ASCII letters from non-ASCII text.
    {"Kelvin sign lowered to k", {{"LANG", "\u212aA_XY"}}, false, "ka"},
};

TEST(Locale, TitleAndBootLanguage) {
  for (const Case& c : kCases) {
    set_locale(c.env);
    EXPECT_EQ(kesta::panel_title(), c.persian_title ? kesta::kPersianTitle : kesta::kEnglishTitle) << c.what;
    EXPECT_EQ(kesta::boot_language(), c.boot_language) << c.what;
  }
  set_locale({});
}

TEST(Locale, PersianTags) {
  const struct {
    const char* tag;
    bool persian;
  } cases[] = {
      {"fa", true},  {"FA_ir", true}, {" per.UTF-8 ", true}, {"Prs@x", true}, {"pes-IR", true},
      {"fas", true}, {"", false},     {"  ", false},         {"far", false},  {"f", false},
      {"en", false}, {"_fa", false},  {"ﬀa", false},  // no case folding beyond ASCII
  };
  for (const auto& c : cases) EXPECT_EQ(kesta::is_persian_tag(c.tag), c.persian) << c.tag;
}

}  // namespace
