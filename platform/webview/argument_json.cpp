#include "platform/webview/argument_json.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/base/wide.h"

namespace platform::webview {
namespace {

using nlohmann::json;

#if defined(__x86_64__)
// Past the 32-byte runs from `p` (while at least 32 are left before `end`) that hold no
// quote, backslash, control character or byte beyond ASCII.
__attribute__((target("avx2"))) const char* skip_plain_wide(const char* p, const char* end) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i space = _mm256_set1_epi8(0x20);
  while (end - p >= 32) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // Signed: every byte beyond ASCII is below the space too.
    const __m256i special =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(text, quote), _mm256_cmpeq_epi8(text, backslash)),
                        _mm256_cmpgt_epi8(space, text));
    if (_mm256_movemask_epi8(special) != 0) return p;
    p += 32;
  }
  return p;
}
#endif

const char* skip_plain(const char* p, const char* end) {
#if defined(__x86_64__)
  if (base::has_wide_vectors()) return skip_plain_wide(p, end);
#endif
  (void)end;
  return p;
}

class Reader {
 public:
  Reader(std::string_view text, std::size_t max_depth, std::string* spare)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth), spare_(spare) {}

  // The string value whose quote is at `quote` stands for another text (see
  // read_argument_json_standing_for); after a read, where that value is, if it was read.
  void stand_in_at(std::size_t quote) { stand_in_ = begin_ + quote; }
  std::string* stand_in_value() const { return stand_in_value_; }

  std::expected<json, JsonFailure> document() {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    json out;
    skip_space();
    if (!value(out, 0)) return std::unexpected(failure_);
    skip_space();
    if (p_ != end_) return std::unexpected(JsonFailure::kSyntax);
    return out;
  }

 private:
  bool fail(JsonFailure why = JsonFailure::kSyntax) {
    failure_ = why;
    return false;
  }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool value(json& out, std::size_t depth) {
    if (p_ == end_) return fail();
    switch (*p_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        const bool stands_in = p_ == stand_in_;
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        // The value's text lives on the heap and keeps its place as the value is moved
        // into its array or object.
        if (stands_in) stand_in_value_ = &out.get_ref<std::string&>();
        return true;
      }
      case 't':
        return literal("true", json(true), out);
      case 'f':
        return literal("false", json(false), out);
      case 'n':
        return literal("null", json(nullptr), out);
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return number(out);
        return fail();
    }
  }

  bool literal(std::string_view word, json given, json& out) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return fail();
    }
    p_ += word.size();
    out = std::move(given);
    return true;
  }

  // Whether the text is one number by the JSON grammar:
  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  static bool json_number_grammar(std::string_view t) {
    std::size_t i = 0;
    auto digits = [&] {
      const std::size_t from = i;
      while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
      return i > from;
    };
    if (i < t.size() && t[i] == '-') ++i;
    if (i < t.size() && t[i] == '0') ++i;
    else if (!digits()) return false;
    if (i < t.size() && t[i] == '.') {
      ++i;
      if (!digits()) return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
      ++i;
      if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
      if (!digits()) return false;
    }
    return i == t.size();
  }

  // The token's characters, then the general parser on them alone: it decides what is a
  // number and of which kind, exactly as it would inside a whole document. It refuses
  // one kind of well-formed number, one beyond the double-precision range (1e400); such
  // a number is read as infinite with its sign, as the argument kinds read it.
  bool number(json& out) {
    const char* start = p_;
    while (p_ != end_ &&
           ((*p_ >= '0' && *p_ <= '9') || *p_ == '-' || *p_ == '+' || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) {
      ++p_;
    }
    json parsed = json::parse(start, p_, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
      const std::string_view token(start, static_cast<std::size_t>(p_ - start));
      if (!json_number_grammar(token)) return fail();
      const double infinity = std::numeric_limits<double>::infinity();
      out = token.front() == '-' ? -infinity : infinity;
      return true;
    }
    if (!parsed.is_number()) return fail();
    out = std::move(parsed);
    return true;
  }

  bool object(json& out, std::size_t depth) {
    if (depth > max_depth_) return fail(JsonFailure::kTooDeep);
    ++p_;  // '{'
    out = json::object();
    auto& members = out.get_ref<json::object_t&>();
    skip_space();
    if (take('}')) return true;
    for (;;) {
      std::string key;
      if (p_ == end_ || *p_ != '"') return fail();
      if (!string(key)) return false;
      skip_space();
      if (!take(':')) return fail();
      skip_space();
      json member;
      if (!value(member, depth)) return false;
      // A repeated key keeps its last value.
      auto [at, fresh] = members.try_emplace(std::move(key));
      if (!fresh && stand_in_value_ && holds(at->second, stand_in_value_)) stand_in_value_ = nullptr;
      at->second = std::move(member);
      skip_space();
      if (take('}')) return true;
      if (!take(',')) return fail();
      skip_space();
    }
  }

  // Whether `text` is the text of `value` or of a value inside it.
  static bool holds(const json& value, const std::string* text) {
    if (value.is_string()) return &value.get_ref<const std::string&>() == text;
    if (value.is_array() || value.is_object()) {
      for (const json& item : value) {
        if (holds(item, text)) return true;
      }
    }
    return false;
  }

  bool array(json& out, std::size_t depth) {
    if (depth > max_depth_) return fail(JsonFailure::kTooDeep);
    ++p_;  // '['
    out = json::array();
    auto& items = out.get_ref<json::array_t&>();
    skip_space();
    if (take(']')) return true;
    for (;;) {
      json item;
      if (!value(item, depth)) return false;
      items.push_back(std::move(item));
      skip_space();
      if (take(']')) return true;
      if (!take(',')) return fail();
      skip_space();
    }
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool unit(std::uint32_t& out) {  // the four hex digits after "\u"
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex(p_[i]);
      if (h < 0) return false;
      out = (out << 4) | static_cast<std::uint32_t>(h);
    }
    p_ += 4;
    return true;
  }

  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  bool escape(std::string& out) {  // after the backslash
    if (p_ == end_) return fail();
    const char c = *p_++;
    switch (c) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return fail();
    }
    std::uint32_t cp = 0;
    if (!unit(cp)) return fail();
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail();  // a low surrogate alone
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      if (!take('\\') || !take('u') || !unit(low) || low < 0xDC00 || low > 0xDFFF) return fail();
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, cp);
    return true;
  }

  // Whether any of the eight bytes is a quote, a backslash, a control character or not
  // ASCII; exact as a yes or no, though not as to which byte.
  static bool any_special(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
    return (zero_byte(word ^ (kOnes * '"')) | zero_byte(word ^ (kOnes * '\\')) | below_space | (word & kHighs)) != 0;
  }

  // The length of the well-formed UTF-8 sequence at `p` (shortest form, no surrogate, at
  // most U+10FFFF), or 0.
  std::size_t utf8_sequence(const char* p) const {
    const auto c = static_cast<unsigned char>(*p);
    std::size_t extra;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) extra = 1, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) extra = 2, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) extra = 3, cp = c & 0x07;
    else return 0;
    if (static_cast<std::size_t>(end_ - p) <= extra) return 0;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(p[k]);
      if ((cc & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)) return 0;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return extra + 1;
  }

 public:
  // The end of the run of plain characters from `p`, eight bytes at a time where it can;
  // characters beyond ASCII belong to the run once they are well-formed UTF-8. Null for
  // a byte that is not.
  const char* plain_run_end(const char* p) const {
    for (;;) {
      p = skip_plain(p, end_);
      std::uint64_t word;
      while (end_ - p >= 8 && (std::memcpy(&word, p, 8), !any_special(word))) p += 8;
      if (p == end_) return p;
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20) return p;
      if (c < 0x80) {
        ++p;
        continue;
      }
      const std::size_t length = utf8_sequence(p);
      if (length == 0) return nullptr;
      p += length;
    }
  }

 private:
  // From the opening quote to past the closing one. Runs of plain characters are copied
  // whole; only quotes, backslashes and control characters stop the scan. A long string
  // without escapes is copied once, into a text of its exact size.
  bool string(std::string& out) {
    ++p_;  // '"'
    for (;;) {
      const char* run = p_;
      p_ = plain_run_end(p_);
      if (!p_) return fail(JsonFailure::kNotUtf8);
      const auto length = static_cast<std::size_t>(p_ - run);
      if (out.empty() && length >= kLargeArgumentText && spare_ && spare_->capacity() >= length) {
        out.swap(*spare_);  // pages that are there already: no fresh allocation to fault in
        out.clear();
      }
      out.append(run, length);
      if (p_ == end_) return fail();
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      if (*p_ != '\\') return fail();  // a raw control character
      ++p_;
      if (!escape(out)) return false;
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* stand_in_ = nullptr;
  std::string* stand_in_value_ = nullptr;
  std::size_t max_depth_;
  std::string* spare_;
  JsonFailure failure_ = JsonFailure::kSyntax;
};

}  // namespace

std::expected<nlohmann::json, JsonFailure> read_argument_json(std::string_view text, std::size_t max_depth,
                                                              std::string* spare) {
  return Reader(text, max_depth, spare).document();
}

std::expected<nlohmann::json, JsonFailure> read_argument_json_standing_for(std::string_view text, std::size_t max_depth,
                                                                           std::size_t quote, std::string& value,
                                                                           std::size_t length) {
  if (quote + 1 >= text.size() || text[quote] != '"' || text[quote + 1] != '"')
    return std::unexpected(JsonFailure::kSyntax);
  Reader reader(text, max_depth, nullptr);
  reader.stand_in_at(quote);
  auto read = reader.document();
  if (!read) return read;
  std::string* there = reader.stand_in_value();
  if (!there) return std::unexpected(JsonFailure::kSyntax);  // a key, or inside nothing read
  value.resize(std::min(length, value.size()));
  *there = std::move(value);
  value.clear();
  return read;
}

std::optional<std::size_t> plain_run_length(std::string_view text) {
  const Reader reader(text, 0, nullptr);
  const char* end = reader.plain_run_end(text.data());
  if (!end) return std::nullopt;
  return static_cast<std::size_t>(end - text.data());
}

}  // namespace platform::webview
