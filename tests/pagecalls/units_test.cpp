// Call decoding, origin judgement and the argument kinds, on the texts a page can send.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "platform/base/base64.h"
#include "platform/webview/argument_json.h"
#include "platform/webview/arguments.h"
#include "platform/webview/events.h"
#include "platform/webview/page_calls.h"
#include "src/main/installer_update.h"

namespace {

namespace wv = platform::webview;
using nlohmann::json;

// A call of `command` whose arguments are the JSON text a page wrote, read as the program
// reads a call's arguments.
wv::Invocation call_with(std::string_view args_text, std::string command = "kesta_test") {
  // value() presumes the text parses, so a case text must be well-formed JSON nested at most 16
  // deep. A malformed one would break the test here instead of reaching the argument reader it is
  // meant for.
  json args = wv::read_argument_json(args_text, 16).value();
  // The handle wraps an empty core pointer and the responder drops whatever it is given. The tests
  // therefore judge a reader only by what it returns, never by an answer sent to a page.
  return wv::Invocation{std::move(command), args, wv::Window("main", 1),
                        wv::AppHandle(std::shared_ptr<wv::detail::Core>{}), wv::Responder([](bool, json) {})};
}

// Same call as above, but the arguments hold the raw-body alternative, so there are no named keys
// to look up.
wv::Invocation raw_call() {
  return wv::Invocation{"kesta_test", wv::RawBody{{1, 2, 3}}, wv::Window("main", 1),
                        wv::AppHandle(std::shared_ptr<wv::detail::Core>{}), wv::Responder([](bool, json) {})};
}

// One wording covers each refusal in the test below, whether the value is negative, fractional,
// too large or not a number at all. It names the key and the command, so it fits only a lookup of
// "total" in a call made with the default command name.
const std::string kWrongUnsigned =
    "argument total of command kesta_test refused: the value has the wrong type: expected an unsigned integer";

// The number is judged by how it was written, not by its worth: 10 is accepted, while 10.0 and 1e3
// are refused although both are whole. A missing key and null both give nullopt without an error.
TEST(ArgumentKinds, OptionalUnsignedKeepsTheWrittenForm) {
  struct Case {
    std::string args;
    std::optional<std::uint64_t> value;  // when accepted
    bool accepted;
  };
  // 18446744073709551615 is the largest 64-bit unsigned value, and one more is refused instead of
  // wrapping to 0. The 401-digit integer and 1e400 reach the reader as infinite floating-point
  // numbers, so they are refused as the wrong type as well.
  const Case cases[] = {
      {R"({})", std::nullopt, true},
      {R"({"total":null})", std::nullopt, true},
      {R"({"total":0})", 0, true},
      {R"({"total":10})", 10, true},
      {R"({"total":18446744073709551615})", 18446744073709551615ull, true},
      {R"({"total":18446744073709551616})", std::nullopt, false},
      {R"({"total":-1})", std::nullopt, false},
      {R"({"total":10.0})", std::nullopt, false},
      {R"({"total":10.5})", std::nullopt, false},
      {R"({"total":1e3})", std::nullopt, false},
      {R"({"total":1e400})", std::nullopt, false},
      {R"({"total":1)" + std::string(400, '0') + "}", std::nullopt, false},
      {R"({"total":"10"})", std::nullopt, false},
      {R"({"total":true})", std::nullopt, false},
      {R"({"total":[10]})", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto got = platform::webview::read_optional_unsigned(call_with(c.args), "total");
    // This has to stop the test on a mismatch: below, *got may be read only when a value is held,
    // and got.error() only when it is not.
    ASSERT_EQ(got.has_value(), c.accepted) << (got ? "" : got.error());
    if (c.accepted) {
      EXPECT_EQ(*got, c.value);
    } else {
      EXPECT_EQ(got.error(), kWrongUnsigned);
    }
  }
}

// A missing key or null yields the fallback, 1.0 here. Any JSON number is accepted, whole or not,
// and one beyond the range of float becomes an infinity of the same sign instead of a refusal.
TEST(ArgumentKinds, SingleKeepsSignAndOverflowsToInfinity) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* args;
    float value;
  };
  // Overflow comes about in two places. 1e39 fits a double and turns infinite only when narrowed
  // to float, whereas 1e400 is already infinite when the JSON text has been read.
  // 3.4028234663852886e38 is the float maximum written with double digits and must stay finite.
  const Case cases[] = {
      {R"({})", 1.0f},
      {R"({"rate":null})", 1.0f},
      {R"({"rate":1})", 1.0f},
      {R"({"rate":1.0})", 1.0f},
      {R"({"rate":-5})", -5.0f},
      {R"({"rate":0.1})", 0.1f},
      {R"({"rate":1e3})", 1000.0f},
      {R"({"rate":3.4028234663852886e38})", std::numeric_limits<float>::max()},
      {R"({"rate":1e39})", kInf},
      {R"({"rate":-1e39})", -kInf},
      {R"({"rate":1e400})", kInf},
      {R"({"rate":-1e400})", -kInf},
      {R"({"rate":18446744073709551615})", 18446744073709551615.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto got = platform::webview::read_optional_single(call_with(c.args), "rate", 1.0f);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.value);
  }
  // Tested apart from the table because -0.0 == 0.0 holds, so an equality check would not notice a
  // lost sign.
  auto negative_zero = platform::webview::read_optional_single(call_with(R"({"rate":-0.0})"), "rate", 1.0f);
  ASSERT_TRUE(negative_zero);
  EXPECT_TRUE(std::signbit(*negative_zero));
  // The fallback stands in for an absent value only; a value of the wrong type is an error even
  // though a fallback was given.
  for (const char* bad : {R"({"rate":"1"})", R"({"rate":true})", R"({"rate":{}})"}) {
    auto got = platform::webview::read_optional_single(call_with(bad), "rate", 1.0f);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error(),
              "argument rate of command kesta_test refused: the value has the wrong type: expected a number");
  }
}

// For a required text, null counts as missing while "" is a proper value. For an optional one,
// null gives nullopt and "" gives an engaged, empty string, so callers can tell the two apart.
TEST(ArgumentKinds, TextsDoublesAndRawBodies) {
  EXPECT_EQ(platform::webview::read_text(call_with(R"({"text":""})"), "text"), "");
  EXPECT_EQ(platform::webview::read_text(call_with(R"({})"), "text").error(),
            "argument text of command kesta_test refused: the key is missing");
  EXPECT_EQ(platform::webview::read_text(call_with(R"({"text":null})"), "text").error(),
            "argument text of command kesta_test refused: the key is missing");
  EXPECT_EQ(platform::webview::read_text(call_with(R"({"text":5})"), "text").error(),
            "argument text of command kesta_test refused: the value has the wrong type: expected a string");
  EXPECT_EQ(platform::webview::read_optional_text(call_with(R"({"lang":null})"), "lang").value(), std::nullopt);
  EXPECT_EQ(platform::webview::read_optional_text(call_with(R"({"lang":""})"), "lang").value(),
            std::optional<std::string>(""));
  // A number written as an integer is fine where a double is wanted: 10 gives 10.0. The unsigned
  // reader is strict the other way round and refuses 10.0.
  EXPECT_EQ(platform::webview::read_optional_double(call_with(R"({"width":10})"), "width").value(),
            std::optional<double>(10.0));
  EXPECT_EQ(platform::webview::read_optional_double(call_with(R"({"width":-0.5})"), "width").value(),
            std::optional<double>(-0.5));
  EXPECT_EQ(wv::read_optional_double(call_with(R"({})"), "width").value(), std::nullopt);
  EXPECT_FALSE(wv::read_optional_double(call_with(R"({"width":"10"})"), "width"));
  // Infinity is passed on to the caller, not refused, so code that uses such a double has to cope
  // with a value that is not finite.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(wv::read_optional_double(call_with(R"({"width":1e400})"), "width").value(), std::optional<double>(kInf));
  EXPECT_EQ(wv::read_optional_double(call_with(R"({"width":-1e400})"), "width").value(), std::optional<double>(-kInf));

  // With a raw body even the optional readers report an error. Returning nullopt would make a call
  // of the wrong form look like one that merely left the key out.
  const std::string raw = "the call carries a raw body instead of named arguments";
  EXPECT_EQ(platform::webview::read_text(raw_call(), "text").error(),
            "argument text of command kesta_test refused: " + raw);
  EXPECT_EQ(platform::webview::read_optional_text(raw_call(), "lang").error(),
            "argument lang of command kesta_test refused: " + raw);
  EXPECT_EQ(platform::webview::read_optional_unsigned(raw_call(), "total").error(),
            "argument total of command kesta_test refused: " + raw);
}

TEST(ArgumentKinds, ProgramArgumentsRefuseNul) {
  const std::string refused = "refused: the text holds U+0000, which a program argument cannot carry";
  EXPECT_EQ(wv::read_program_argument(call_with(R"({"text":"a\u0000b"})"), "text").error(),
            "argument text of command kesta_test " + refused);
  EXPECT_EQ(wv::read_program_argument(call_with(R"({"text":"\u0000"})"), "text").error(),
            "argument text of command kesta_test " + refused);
  // The expected text is built from two literals because a hex escape takes in every hex digit
  // that follows: "\x01b" would be the single character 0x1B. The case also shows that other
  // control characters pass.
  EXPECT_EQ(wv::read_program_argument(call_with(R"({"text":"a\u0001b"})"), "text").value(), std::string("a\x01") + "b");
  EXPECT_EQ(wv::read_program_argument(call_with(R"({})"), "text").error(),
            "argument text of command kesta_test refused: the key is missing");
  // The optional form applies the same rule to a value that is present, wherever the zero byte
  // stands, here at the end. Null and "" behave as they do for optional texts.
  EXPECT_EQ(wv::read_optional_program_argument(call_with(R"({"lang":"fa\u0000"})"), "lang").error(),
            "argument lang of command kesta_test " + refused);
  EXPECT_EQ(wv::read_optional_program_argument(call_with(R"({"lang":null})"), "lang").value(), std::nullopt);
  EXPECT_EQ(wv::read_optional_program_argument(call_with(R"({"lang":""})"), "lang").value(),
            std::optional<std::string>(""));
}

TEST(CallDecoding, ArgumentHeaders) {
  struct Case {
    // nullopt means the header was not sent and "" that it was sent empty. The difference counts:
    // an empty raw header is an accepted empty body, while no header at all is an error.
    std::optional<std::string_view> args, raw;
    std::string error;  // empty: accepted
  };
  const std::string m = "malformed page call: ";
  // One level more than the 128 allowed. The text is an array too, which would be refused on its
  // own account, so the case also fixes that depth is reported before the wrong top-level type.
  // The string must outlive the table, which keeps only a view of it.
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  // The first column is percent-encoded JSON, so %7B%7D stands for {}, and the second is base64.
  // UTF-8 is checked after the percent-decoding: %C3%A9 is a valid two-byte character, %FF can
  // never occur. Base64 is strict: "AQID" decodes to 1, 2, 3, but "AQI" lacks its padding and is
  // refused.
  const Case cases[] = {
      {"%7B%7D", std::nullopt, ""},
      {"null", std::nullopt, ""},
      {"%7B%22a%22%3A%22%C3%A9%22%7D", std::nullopt, ""},
      {std::nullopt, "AQID", ""},
      {std::nullopt, "", ""},
      {std::nullopt, std::nullopt, m + "expected one argument header"},
      {"%7B%7D", "AQID", m + "expected one argument header"},
      {"%7B", std::nullopt, m + "arguments are not JSON"},
      {"%7B%22a%22%3A%22%FF%22%7D", std::nullopt, m + "arguments are not UTF-8"},
      {"%7B%22a%22%3A%22%ED%A0%80%22%7D", std::nullopt, m + "arguments are not UTF-8"},  // encoded surrogate
      {"%7B%22a%22%3A%22%C0%AF%22%7D", std::nullopt, m + "arguments are not UTF-8"},     // overlong
      {"%7B%22a%22%3A1e400%7D", std::nullopt, ""},                                       // beyond double: infinite
      {"%7B%22a%22%3A-1e400%2C%22b%22%3A1%7D", std::nullopt, ""},
      {"%7B%22a%22%3A1e4000x%7D", std::nullopt, m + "arguments are not JSON"},
      {"5", std::nullopt, m + "arguments must be an object"},
      {"%5B%5D", std::nullopt, m + "arguments must be an object"},
      {deep, std::nullopt, m + "arguments nested too deeply"},
      {std::nullopt, "AQI", m + "raw body is not base64"},
      {std::nullopt, "A=QI", m + "raw body is not base64"},
      {std::nullopt, "AQ*D", m + "raw body is not base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.args.value_or("-")) + " / " + std::string(c.raw.value_or("-")));
    auto got = wv::decode_arguments(c.args, c.raw);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << got.error();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // A string holding brackets does not count as nesting.
  const std::string quoted = "%7B%22a%22%3A%22" + std::string(500, '[') + "%22%7D";
  EXPECT_TRUE(wv::decode_arguments(quoted, std::nullopt));
  // Traced by hand: "AQID" gives 1, 2, 3. In "/w==" the slash is 63 and w is 48, so the byte is 63
  // * 4 + 48 / 16 = 255, and the padding ends the data there.
  auto raw = wv::decode_arguments(std::nullopt, "AQID/w==");
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::get<wv::RawBody>(*raw).bytes, (std::vector<std::uint8_t>{1, 2, 3, 255}));
}

// Walks arrays and the values of objects depth first and stops at the first infinite number.
// Integers cannot be infinite, so only floating-point values are looked at.
bool holds_infinity(const json& value) {
  if (value.is_number_float()) return std::isinf(value.get<double>());
  if (value.is_structured()) {
    for (const auto& item : value) {
      if (holds_infinity(item)) return true;
    }
  }
  return false;
}

// The arguments reader must give what the general JSON parser gives for the same text:
// the same verdict and the same value, numbers of the same written kind included. The one
// difference: a number beyond double precision, which the general parser refuses as an
// overflow, is read as infinite.
void expect_same_as_general_parser(const std::string& text) {
  // Some texts are 100,000 characters long, so the trace shows just the start.
  SCOPED_TRACE(text.size() > 200 ? text.substr(0, 200) + "..." : text);
  json general;
  bool refused = false, overflow = false;
  // out_of_range must be caught before json::exception, its base class, or the overflow would look
  // like any other refusal. Id 406 is the library's number for a numeric overflow.
  try {
    general = json::parse(text);
  } catch (const json::out_of_range& e) {
    refused = true;
    overflow = e.id == 406;
  } catch (const json::exception&) {
    refused = true;
  }
  // The bound is far above the depth of any text compared here, so a refusal comes from the
  // grammar and not from the nesting limit.
  auto ours = wv::read_argument_json(text, 10000);
  // The general parser threw and left no value to compare with, so this branch asks only that the
  // text was read and that an infinity is somewhere in the result.
  if (overflow) {
    ASSERT_TRUE(ours);
    EXPECT_TRUE(holds_infinity(*ours)) << ours->dump();
    return;
  }
  ASSERT_EQ(ours.has_value(), !refused);
  if (ours) {
    // Dumped texts are compared because json's == takes 10 and 10.0 as equal, whereas their dumps
    // differ. That is what checks the written kind of each number.
    EXPECT_EQ(ours->dump(), general.dump());
  }
}

TEST(ArgumentJson, NumbersBeyondDoublePrecisionAreInfinite) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // 401 digits with neither point nor exponent: an overflow can come from an integer's length
  // alone, and the result must then be floating-point.
  const std::string hundreds_of_digits = "1" + std::string(400, '0');
  const struct {
    std::string text;
    json value;
  } cases[] = {
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1.5E+309", kInf},
      {"-0.1e310", -kInf},
      {hundreds_of_digits, kInf},
      {"-" + hundreds_of_digits, -kInf},
      {"[1e400,2,-1e999]", json::array({kInf, 2, -kInf})},
      {R"({"rate":1e400,"n":-1e400})", json{{"rate", kInf}, {"n", -kInf}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    auto ours = wv::read_argument_json(c.text, 16);
    ASSERT_TRUE(ours);
    EXPECT_EQ(*ours, c.value);
    // Equality alone would not tell the kind of number, so a bare number is also required to be
    // stored as floating-point.
    EXPECT_TRUE(ours->is_structured() || ours->is_number_float());
  }
  // Only well-formed numbers: what the grammar refuses stays refused.
  for (const char* bad : {"1e400x", "1e", "01e400", "1.e400", "+1e400", "--1e400", "1e400.5", "1ee400"}) {
    EXPECT_FALSE(wv::read_argument_json(bad, 16)) << bad;
  }
}

TEST(ArgumentJson, ReadsAsTheGeneralParserDoes) {
  // No verdicts are written down, since the general parser supplies them. The list goes for
  // borders: the 64-bit integer limits and one step past each, lone and paired surrogate escapes,
  // repeated keys, a whole and a cut byte order mark, and texts that end too early or too late.
  const std::vector<std::string> texts = {
      "{}",
      "[]",
      "null",
      "true",
      "false",
      "0",
      "-0",
      "10",
      "-1",
      "10.0",
      "10.5",
      "1e3",
      "1E+3",
      "-2.5e-3",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "1e400",
      "-1e400",
      "1e-400",
      "-1e-400",
      "01",
      "1.",
      ".5",
      "+1",
      "-",
      "1e",
      "1-2",
      "0x10",
      "Infinity",
      "NaN",
      R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})",
      R"({"a":1,"a":2})",
      " \t\r\n{ \"a\" : [ 1 , 2 ] } \n",
      R"("\"\\\/\b\f\n\r\t")",
      R"("\u0000")",
      R"("\u00e9\u2028")",
      R"("\uD83D\uDE00")",
      R"("\ud83d\ude00")",
      R"("\uD800")",
      R"("\uDC00")",
      R"("\uD800\u0041")",
      R"("\uD800x")",
      R"("\u12")",
      R"("\u12G4")",
      R"("\x")",
      "\"tab\there\"",
      "\"line\nbreak\"",
      "\"\x7f\"",
      "\"caf\xC3\xA9\"",
      "\xEF\xBB\xBF{}",
      "\xEF\xBB{}",
      "{",
      "}",
      "[",
      "]",
      "[1,]",
      "[,1]",
      "{\"a\"}",
      "{\"a\":}",
      "{\"a\":1,}",
      "{,}",
      "{1:2}",
      "{'a':1}",
      "[1 2]",
      "\"open",
      "tru",
      "nul",
      "truex",
      "[true false]",
      "{} {}",
      "",
      " ",
      "[1]]",
      "[[1]",
      "{\"a\":\"" + std::string(100000, 'Q') + "\"}",
  };
  for (const auto& text : texts) expect_same_as_general_parser(text);

  // Mutations of a text that uses every construct: flipped, dropped and doubled bytes.
  const std::string base = R"({"k":[1,-2.5e3,"s\u00e9\n",true,null,{"x":false}],"e":{},"a":[]})";
  // Only characters that mean something in JSON are put in. Most edits then give a text that is
  // nearly right, which tests the reader deeper than random bytes would, as those fail at once.
  const std::string alphabet = "{}[]\",:\\-+.eE0123456789tfnulrsa u";
  // The seed is fixed and the generator's output is laid down by the standard. Taking remainders,
  // not a library distribution, keeps the texts the same on every platform, so a failure can be
  // repeated.
  std::mt19937 random(20240607);
  for (int round = 0; round < 20000; ++round) {
    std::string text = base;
    const int edits = 1 + static_cast<int>(random() % 3);
    // One to three edits, each made on the result of the one before. The check for an empty text
    // keeps the remainder by its size from dividing by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          text[at] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          text.erase(at, 1);
          break;
        default:
          text.insert(at, 1, text[at]);
          break;
      }
    }
    expect_same_as_general_parser(text);
    // A failed ASSERT inside the helper leaves only the helper, so the loop has to look for
    // itself. Otherwise one fault could be reported thousands of times.
    if (HasFailure()) break;
  }
}

// UTF-8 is checked inside strings as they are read, 32 or eight bytes at a time where
// they are ASCII: well-formed and ill-formed sequences, escapes and raw control
// characters at every offset of a wide run and of a word, as the general parser judges
// them.
TEST(ArgumentJson, Utf8InsideStringsAtEveryOffset) {
  // The ill-formed ones each break a different rule: a byte that never occurs, a lead byte with no
  // or a wrong follower, overlong forms of the slash, an encoded surrogate, a value just above
  // U+10FFFF, a stray continuation byte and a five-byte form. F4 8F BF BF is U+10FFFF itself, the
  // last valid character.
  const std::vector<std::string> sequences = {
      "\xC3\xA9",
      "\xE2\x80\xA8",
      "\xF0\x9F\x98\x80",
      "\xF4\x8F\xBF\xBF",  // well-formed
      "\xFF",
      "\xC3",
      "\xC3\x28",
      "\xC0\xAF",
      "\xE0\x80\xAF",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "\xF0\x9F\x98",
      "\x80",
      "\xF8\x88\x80\x80\x80",
      "\\\"",
      "\\u00e9",
      "\\",  // a lone backslash before the closing quote
      "\x01",
      "\x1F",
      "\x7F",
      "\"",
  };
  for (const auto& sequence : sequences) {
    // Up to 69 letters in front carry the sequence across two full 32-byte runs and into a third.
    // The lengths after it lie on and around 8 and 32, so the string also ends just before, at and
    // just after the edge of a wide step.
    for (std::size_t before = 0; before < 70; ++before) {
      for (std::size_t after : {0, 1, 7, 8, 9, 31, 32, 33}) {
        // The same string is tried as a key here and as an array element below, since both places
        // must judge it alike.
        expect_same_as_general_parser("{\"" + std::string(before, 'a') + sequence + std::string(after, 'b') + "\":1}");
        expect_same_as_general_parser("[\"" + std::string(before, 'a') + sequence + std::string(after, 'b') + "\"]");
        if (HasFailure()) return;
      }
    }
  }
}

// A long string takes over the spare text when the spare is large enough, so that a large
// argument is copied once into memory that is already there; a short spare stays.
TEST(ArgumentJson, ALargeStringTakesOverALargeEnoughSpare) {
  // Just over the size from which a string counts as large; a shorter payload would not test the
  // takeover.
  const std::string payload(wv::kLargeArgumentText + 5, 'Q');
  const std::string text = "{\"data\":\"" + payload + "\",\"n\":1}";
  std::string spare;
  spare.reserve(payload.size() + 100);
  // The address is taken after reserve, which may move the buffer. From here on an equal address
  // means the same memory.
  const char* memory = spare.data();
  auto read = wv::read_argument_json(text, 8, &spare);
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["data"], payload);
  // get_ref gives the stored string itself, not a copy, so an equal address proves that the
  // spare's buffer now belongs to the JSON value.
  EXPECT_EQ((*read)["data"].get_ref<const std::string&>().data(), memory);
  // The spare is back to the capacity of a new string: its buffer was handed over, not shared. A
  // caller that wants to use it again has to reserve anew.
  EXPECT_EQ(spare.capacity(), std::string().capacity());

  std::string small;
  // Half the payload's size cannot hold the string, so the value gets memory of its own and the
  // caller keeps this buffer, as the unchanged address shows.
  small.reserve(payload.size() / 2);
  const char* small_memory = small.data();
  read = wv::read_argument_json(text, 8, &small);
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)["data"], payload);
  EXPECT_EQ(small.data(), small_memory);
}

TEST(ArgumentJson, NestingIsBounded) {
  // The bound is inclusive: 128 levels are read with a limit of 128, and 129 are not.
  EXPECT_TRUE(wv::read_argument_json(std::string(128, '[') + std::string(128, ']'), 128));
  EXPECT_EQ(wv::read_argument_json(std::string(129, '[') + std::string(129, ']'), 128).error(),
            wv::JsonFailure::kTooDeep);
  // None of these brackets is ever closed, yet the error is the depth. The reader gives up at the
  // bound and does not go on through all 200,000 levels to find the text unfinished.
  EXPECT_EQ(wv::read_argument_json(std::string(200000, '['), 128).error(), wv::JsonFailure::kTooDeep);
  std::string objects;
  // Objects count towards the same limit as arrays.
  for (int i = 0; i < 129; ++i) objects += "{\"a\":";
  objects += "1" + std::string(129, '}');
  EXPECT_EQ(wv::read_argument_json(objects, 128).error(), wv::JsonFailure::kTooDeep);
  // Brackets inside strings are text.
  EXPECT_TRUE(wv::read_argument_json("[\"" + std::string(500, '[') + "\"]", 128));
}

// A body longer than its head is read in two parts, as the call handler reads it: the head
// up to the quote of a string still open at its end, and the rest into a text of its own,
// which becomes that string's value when the string runs plain to its end. Whatever the
// body and wherever it is cut, the outcome is the whole body's; the value is the rest's
// own memory when the split was taken, and the rest is left as it was when it was not.
TEST(CallDecoding, ABodyReadInTwoPartsIsReadAsAWhole) {
  const std::string m = "malformed page call: ";
  const std::string big(3000, 'Q');
  struct Case {
    std::string text;
    bool split;  // whether the value is taken over at every cut inside `big`
  };
  // A split is refused for two sorts of reason: the text is wrong, or it is valid but the long
  // string cannot simply keep the rest's memory, as with an escape, a key, a value replaced later
  // or a long tail. The last two rows fix the depth: an object around 127 arrays makes 128 levels
  // and is taken, one more array is not.
  const std::vector<Case> cases = {
      {"{\"data\":\"" + big + "\"}", true},
      {"{\"n\":1, \"data\" : \"" + big + "\" ,\"m\":[true,null]}", true},
      {"\xEF\xBB\xBF {\"data\":\"" + big + "\"}", true},
      {"{\"a\":{\"b\":[\"" + big + "\"]}}", true},
      {"{\"data\":\"" + big + "\xC3\xA9" + big + "\"}", true},
      {"{\"data\":\"" + big + "\\n" + big + "\"}", false},  // an escape
      {"{\"data\":\"" + big + "\x01\"}", false},            // a raw control character
      {"{\"data\":\"" + big + "\xFF\"}", false},            // not UTF-8
      {"{\"data\":\"" + big + "\xC3\"}", false},            // a sequence cut short
      {"{\"data\":\"" + big, false},                        // never closed
      {"{\"data\":\"" + big + "\"", false},                 // the object never closed
      {"{\"data\":\"" + big + "\"}x", false},               // something after it
      {"{\"data\":\"" + big + "\"}\xFF", false},            // not UTF-8 after it
      {"{\"data\":\"" + big + "\",\"data\":1}", false},     // replaced by a later value
      {"{\"a\":{\"b\":\"" + big + "\"},\"a\":2}", false},   // replaced with what held it
      {"{\"a\":{\"b\":\"" + big + "\"},\"b\":2}", true},    // another key of that name
      {"{\"" + big + "\":1}", false},                       // a key
      {"[\"" + big + "\"]", false},                         // not an object
      {"\"" + big + "\"", false},
      {"{\"data\":\"" + big + "\",\"more\":\"" + std::string(5000, 'R') + "\"}", false},  // much after it
      {std::string(127, '[') + "{\"a\":\"" + big + "\"}" + std::string(127, ']'), false},
      {"{\"a\":" + std::string(127, '[') + "\"" + big + "\"" + std::string(127, ']') + "}", true},
      {"{\"a\":" + std::string(128, '[') + "\"" + big + "\"" + std::string(128, ']') + "}", false},  // too deep
  };
  for (const Case& c : cases) {
    const auto whole = wv::decode_argument_text(c.text);
    const std::size_t start = c.text.find(big);
    // The cuts fall near the start of the text, right after the opening quote, one byte and 2000
    // bytes into the long string, and before the last byte. Each must lead to the outcome of the
    // whole text, wherever the head happens to end.
    for (std::size_t cut : {std::size_t{1}, std::size_t{2}, start, start + 1, start + 2000, c.text.size() - 1}) {
      SCOPED_TRACE(testing::Message() << c.text.substr(0, 40) << " cut at " << cut);
      const std::string head = c.text.substr(0, cut);
      const auto quote = wv::open_string_quote(head);
      // A cut equal to start leaves none of the long string in the head, so c.split is not
      // demanded there; the other checks still apply.
      const bool inside_big = cut > start && cut <= start + big.size();
      if (inside_big) {
        ASSERT_TRUE(quote);
        // For a body that begins {"data":" the quote is byte 8 and the long string starts at byte
        // 9. The quote found must be the one that opens the string, not an earlier one that is
        // already closed.
        EXPECT_EQ(*quote, start - 1);
      }
      if (!quote) continue;
      // The rest begins right after the quote, not at the cut, so it holds the string from its
      // first character. The head passed below ends with the quote, and the two join without gap
      // or overlap.
      std::string rest = c.text.substr(*quote + 1);
      const std::string rest_before = rest;
      const char* memory = rest.data();
      // The result has two layers. An empty outer one means the split was not taken and the text
      // must be read whole; when it is engaged, the inner one carries the value or the error of
      // the reading.
      auto split = wv::decode_split_argument_text(std::string_view(c.text).substr(0, *quote + 1), rest);
      if (inside_big) {
        EXPECT_EQ(split.has_value(), c.split);
      }
      if (!split) {
        // An untouched rest is what lets the caller join it to the head again and read the whole
        // text.
        EXPECT_EQ(rest, rest_before);
        continue;
      }
      // A split that is taken where the whole text is refused would let a page get past a check by
      // the length of its body, so both must succeed together.
      ASSERT_TRUE(whole) << whole.error();
      ASSERT_TRUE(*split) << split->error();
      const json& got = std::get<json>(**split);
      EXPECT_EQ(got, std::get<json>(*whole));
      EXPECT_TRUE(rest.empty());
      // The value is the rest's memory: found by its address anywhere in the value.
      std::function<bool(const json&)> holds_memory = [&](const json& v) {
        if (v.is_string()) return v.get_ref<const std::string&>().data() == memory;
        for (const json& item : v) {
          // Only strings and containers are descended into. Iterating a number or a boolean in
          // this library yields that same value once, so without the check the search would call
          // itself on it for ever.
          if ((item.is_structured() || item.is_string()) && holds_memory(item)) return true;
        }
        return false;
      };
      EXPECT_TRUE(holds_memory(got));
    }
    // A split not taken is no verdict on the text: a repeated key is still read as a whole, while
    // a raw control character is refused. So only the wording of an actual refusal is checked.
    if (!c.split) {
      SCOPED_TRACE(c.text.substr(0, 40));
      // The whole way words what is wrong, if anything is.
      if (!whole) {
        EXPECT_TRUE(whole.error().starts_with(m)) << whole.error();
      }
    }
  }
}

// A body carries the JSON text itself; it is judged as the header's decoded text is.
TEST(CallDecoding, BodyTextsAreJudgedAsHeaderTexts) {
  const std::string m = "malformed page call: ";
  // When several things are wrong, the order matters. A stray \xFF after a complete object is
  // reported as not UTF-8, while a valid character in the same place is reported as not JSON. An
  // empty body is refused here, unlike an empty raw header.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}", ""},
      {"null", ""},
      {"{\"a\":\"\xC3\xA9\"}", ""},
      {"", m + "arguments are not JSON"},
      {"{", m + "arguments are not JSON"},
      {"{\"a\":\"\xFF\"}", m + "arguments are not UTF-8"},
      {"{\"a\":1}\xFF", m + "arguments are not UTF-8"},
      {"{\"a\":1} \xC3\xA9", m + "arguments are not JSON"},
      {"[1]", m + "arguments must be an object"},
      {std::string(129, '[') + std::string(129, ']'), m + "arguments nested too deeply"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto got = wv::decode_argument_text(text);
    if (error.empty()) {
      EXPECT_TRUE(got) << got.error();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), error);
    }
  }
}

// Both decoders read the one alphabet: each byte is a base64 character for the strict raw
// body exactly when it is one for the installer chunks, with the same value.
TEST(Base64, BothDecodersShareTheAlphabet) {
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    // The byte under test is the third of four characters, appended as a char so that a zero byte
    // is kept too. The letters A around it stand for zero bits, so whatever is set in the output
    // comes from this byte.
    const std::string quantum = std::string("AA") + static_cast<char>(c) + "A";
    // The cast to unsigned char matters: where char is signed, bytes from 128 up would index
    // before the table.
    const bool in_alphabet =
        platform::base::base64::kValues[static_cast<unsigned char>(c)] != platform::base::base64::kNotBase64;
    auto strict = wv::decode_arguments(std::nullopt, quantum);
    auto lenient = kesta::decode_chunk_base64(quantum);
    EXPECT_EQ(strict.has_value(), in_alphabet) << (strict ? "" : strict.error());  // "AA=A": data after padding
    // The installer's decoder also accepts these four blanks and the equals sign in this place;
    // the strict one refuses all five.
    const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
    EXPECT_EQ(lenient.has_value(), in_alphabet || blank || c == '=');
    if (in_alphabet) {
      ASSERT_TRUE(strict && lenient);
      EXPECT_EQ(std::get<wv::RawBody>(*strict).bytes, *lenient);
      // The second output byte takes its low four bits from the top four of the third character's
      // six. For w, which is 48, that gives 48 >> 2 = 12.
      EXPECT_EQ((*lenient)[1],
                static_cast<std::uint8_t>(platform::base::base64::kValues[static_cast<unsigned char>(c)] >> 2));
    }
  }
}

TEST(CallDecoding, CommandNames) {
  // The leading slash is dropped and the remainder is percent-decoded. A path that leaves no name
  // is an error, not an empty command.
  EXPECT_EQ(wv::command_from_path("/tts_speak"), "tts_speak");
  EXPECT_EQ(wv::command_from_path("/windows.read_title"), "windows.read_title");
  EXPECT_EQ(wv::command_from_path("/a%20b"), "a b");
  EXPECT_FALSE(wv::command_from_path("/"));
  EXPECT_FALSE(wv::command_from_path(""));
  // Not UTF-8, yet a name: the permission check refuses it by that name.
  EXPECT_EQ(wv::command_from_path("/%FF%FE"), "\xFF\xFE");
  const std::string too_long = "malformed page call: command name too long";
  EXPECT_EQ(wv::command_from_path("/" + std::string(256, 'a')), std::string(256, 'a'));
  EXPECT_EQ(wv::command_from_path("/" + std::string(257, 'a')).error(), too_long);
  std::string encoded_256, encoded_257;
  // %41 is the letter A. The limit counts decoded bytes, so 768 encoded characters that make a
  // name of 256 are accepted, and one more %41 is too many.
  for (int i = 0; i < 256; ++i) encoded_256 += "%41";
  encoded_257 = encoded_256 + "%41";
  EXPECT_EQ(wv::command_from_path("/" + encoded_256), std::string(256, 'A'));
  EXPECT_EQ(wv::command_from_path("/" + encoded_257).error(), too_long);
  // A path of 64 MiB gets the same answer as one that is a single byte too long.
  EXPECT_EQ(wv::command_from_path("/" + std::string(64 << 20, 'a')).error(), too_long);
}

TEST(CallDecoding, OriginMustBeTheTopPagesOwn) {
  struct Case {
    std::optional<std::string_view> origin;
    std::optional<std::string_view> top;
    bool admitted;
    bool local;
  };
  // The origin is compared with the one derived from the top page's address, so path, query and
  // fragment play no part. Deriving it drops the default port 443 and turns an international host
  // name into its xn-- form. The header itself is not normalised: an upper-case host is refused.
  // "null" never matches, not even for a data: page, and only the appres scheme is marked local.
  const Case cases[] = {
      {"https://app.kesta.example", "https://app.kesta.example/app/vantrel?x=1#y", true, false},
      {"https://app.kesta.example:8443", "https://app.kesta.example:8443/", true, false},
      {"https://app.kesta.example", "https://app.kesta.example:443/", true, false},
      {"https://xn--bcher-kva.example",
       "https://B\xC3\xBC"
       "cher.example/",
       true, false},
      {"https://app.kesta.example", "https://app.kesta.example:8443/", false, false},
      {"http://app.kesta.example", "https://app.kesta.example/", false, false},
      {"https://foreign.example", "https://app.kesta.example/", false, false},
      {"https://APP.kesta.example", "https://app.kesta.example/", false, false},
      {"null", "https://app.kesta.example/", false, false},
      {"", "https://app.kesta.example/", false, false},
      {std::nullopt, "https://app.kesta.example/", false, false},
      {"https://app.kesta.example", std::nullopt, false, false},
      {"null", "data:text/html,x", false, false},
      {"appres://localhost", "appres://localhost/index.html", true, true},
      {"https://app.kesta.example", "appres://localhost/index.html", false, false},
      {"appres://localhost", "https://app.kesta.example/", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.origin.value_or("(none)")) + " in " + std::string(c.top.value_or("(none)")));
    auto got = wv::judge_origin(c.origin, c.top);
    // Stops on a mismatch, so that the local flag is compared only for a call that was admitted as
    // expected.
    ASSERT_EQ(got.has_value(), c.admitted);
    if (got) {
      EXPECT_EQ(got->local, c.local);
    }
  }
}

TEST(Events, NamesAreCheckedText) {
  // Letters of both cases, digits and the marks : / - _ are enough for a name, even one character
  // long.
  for (std::string_view good : {"kesta://update-progress", "a", "A_b-c/d:e", "x9"}) {
    EXPECT_TRUE(wv::valid_event_name(good)) << good;
  }
  EXPECT_TRUE(wv::valid_event_name(std::string(256, 'x')));
  // Quotes, angle brackets, semicolons, blanks and line breaks are refused, so a name cannot end a
  // string literal or a script element it is written into. Letters outside ASCII are refused as
  // well.
  for (std::string_view bad : {"", "a b", "a\"b", "a'b", "</script>", "a\nb", "\xC3\xA9", "a;b"}) {
    EXPECT_FALSE(wv::valid_event_name(bad)) << bad;
  }
  // 256 characters are the most a name may have, as the accepted case above shows.
  EXPECT_FALSE(wv::valid_event_name(std::string(257, 'x')));
}

}  // namespace
