// Text helpers shared by the URL parser, the host parser and the form decoder:
// UTF-8 conversion with U+FFFD for ill-formed input, and percent-encoding by set.
#pragma once

#include <string>
#include <string_view>

namespace platform::url {

// Code points that get percent-encoded, each set a superset of the one before it
// (Query and Fragment are separate branches off C0Control).
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Decodes UTF-8, replacing every maximal ill-formed subsequence with U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);

bool in_encode_set(char32_t c, EncodeSet set);

// Appends c, percent-encoding its UTF-8 bytes when it is in `set`.
void append_percent_encoded(std::string& out, char32_t c, EncodeSet set);

bool is_ascii_alpha(char32_t c);
bool is_ascii_digit(char32_t c);
bool is_ascii_hex_digit(char32_t c);
int hex_value(char32_t c);

}  // namespace platform::url
