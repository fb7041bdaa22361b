#include "src/main/script_literal.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>

namespace kesta {
namespace {

bool is_printable(UChar32 c) {
  if (c == U' ') return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:         // Cc
    case U_FORMAT_CHAR:          // Cf
    case U_SURROGATE:            // Cs
    case U_PRIVATE_USE_CHAR:     // Co
    case U_UNASSIGNED:           // Cn
    case U_LINE_SEPARATOR:       // Zl
    case U_PARAGRAPH_SEPARATOR:  // Zp
    case U_SPACE_SEPARATOR:      // Zs
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string script_string_literal(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      out += "\uFFFD";
      continue;
    }
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case 0:
        // "\0" before a digit would read as a legacy octal escape of another character.
        if (i < length && bytes[i] >= '0' && bytes[i] <= '9') {
          out += "\\u{0}";
        } else {
          out += "\\0";
        }
        continue;
      default:
        break;
    }
    // In ASCII only the controls (below the space, and DEL) are escaped: no ASCII character
    // extends a grapheme. Deciding them here leaves ICU's tables untouched for ASCII text.
    const bool escaped =
        c < 0x80 ? c < 0x20 || c == 0x7f : u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || !is_printable(c);
    if (escaped) {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
      out += escape;
    } else {
      out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
  }
  out += '"';
  return out;
}

}  // namespace kesta
