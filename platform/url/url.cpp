/*
 * Parses an absolute URL with a state machine and writes its parts back as text. parse() cleans
 * the input with preprocess, then feeds it one code point at a time to the current state, which
 * collects text in a shared buffer and stores finished parts in the Url already lower-cased,
 * encoded or normalised. The accessors therefore only join stored strings. Absent and empty host,
 * query and fragment are kept apart, which href() relies on.
 */
#include "platform/url/url.h"

#include <cstddef>

#include "platform/url/host.h"
#include "platform/url/text.h"

namespace platform::url {
namespace {

// Lies outside the Unicode range, so it can't equal a decoded character, and it fails the ASCII
// letter and digit tests.
constexpr char32_t kEof = 0xFFFFFFFF;

// A state that meets a character belonging to the next state steps the pointer back by one, so the
// loop's increment presents the same character again.
enum class State {
  SchemeStart,
  Scheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Compares exactly, so it needs a scheme already in lower case, which the Scheme state ensures.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Accepts both "C:" and "C|". The Path state rewrites the second form, so stored paths are tested
// with the stricter function below.
bool is_windows_drive_letter(std::u32string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Path escapes are not decoded while parsing, so the escaped spellings of a dot must be recognised
// here, in either case.
bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go, and so do tabs and newlines anywhere.
std::u32string preprocess(std::string_view input) {
  // Decoding comes first, so trimming and all later steps see whole code points, with U+FFFD in
  // place of ill-formed bytes.
  std::u32string text = decode_utf8(input);
  std::size_t begin = 0, end = text.size();
  while (begin < end && text[begin] <= 0x20) ++begin;
  while (end > begin && text[end - 1] <= 0x20) --end;
  std::u32string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    char32_t c = text[i];
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

}  // namespace

// "file" is special yet has no default port, so it gives none, like an unknown scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

// Failure returns none at once, so a partly filled Url never reaches the caller. Scheme,
// authority, path, query and fragment are read in that order, because later states depend on the
// scheme stored first.
std::optional<Url> parse(std::string_view raw) {
  const std::u32string input = preprocess(raw);
  const auto length = static_cast<std::ptrdiff_t>(input.size());
  Url url;
  State state = State::SchemeStart;
  std::u32string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool special = false;

  auto remaining_starts_with = [&](std::ptrdiff_t pointer, char32_t c) {
    return pointer + 1 < length && input[static_cast<std::size_t>(pointer + 1)] == c;
  };
  auto shorten_path = [&] {
    if (url.scheme_ == "file" && url.path_.size() == 1 && is_normalized_windows_drive_letter(url.path_[0])) return;
    if (!url.path_.empty()) url.path_.pop_back();
  };

  // Runs one turn past the last character so that the current state sees kEof and can finish what
  // is in the buffer.
  for (std::ptrdiff_t pointer = 0; pointer <= length; ++pointer) {
    const char32_t c = pointer < length ? input[static_cast<std::size_t>(pointer)] : kEof;
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(c));
          state = State::Scheme;
        } else {
          return std::nullopt;  // no scheme, and there is no base to lean on
        }
        break;

      case State::Scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(c));
        } else if (c == ':') {
          url.scheme_ = encode_utf8(buffer);
          buffer.clear();
          special = is_special_scheme(url.scheme_);
          if (url.scheme_ == "file") {
            state = State::File;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts_with(pointer, '/')) {
            state = State::PathOrAuthority;
            ++pointer;
          } else {
            // With no slash after the colon, as in "mailto:x", the rest is one string and not a
            // list of segments. Having a value here is what marks the path as opaque.
            url.opaque_path_ = std::string();
            state = State::OpaquePath;
          }
        } else {
          return std::nullopt;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (c == '/' && remaining_starts_with(pointer, '/')) {
          ++pointer;
        } else {
          // Cancels the loop's increment, since this character has not been used. Missing slashes
          // are no error for a special scheme.
          --pointer;
        }
        state = State::SpecialAuthorityIgnoreSlashes;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --pointer;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // An earlier '@' turned out to be part of the credentials, so it is put back in escaped
          // form: "a@b@h" gives the username "a%40b" and the host "h". The '%' is not encoded
          // again, as it is in no encode set.
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t b : buffer) {
            // Only the first ':' divides username from password. The flag outlives this '@', so
            // later text still goes to the password and further colons become "%3A".
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_percent_encoded(password_token_seen ? url.password_ : url.username_, b, EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Host:
        // Inside brackets a colon is part of an IPv6 address and does not start the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special);
          if (!host) return std::nullopt;
          url.host_ = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --pointer;
          // Special schemes need a host. For other schemes the empty buffer is passed on to
          // parse_host.
          if (special && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special);
          if (!host) return std::nullopt;
          url.host_ = std::move(*host);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer.push_back(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char32_t d : buffer) {
              port = port * 10 + (d - '0');
              // Checked after each digit, so port cannot overflow 32 bits however many digits
              // follow.
              if (port > 65535) return std::nullopt;
            }
            if (default_port(url.scheme_) == port) {
              url.port_.reset();
            } else {
              url.port_ = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --pointer;
        } else {
          return std::nullopt;
        }
        break;

      case State::File:
        url.host_ = std::string();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          // A single slash means there is no host to read. The slash itself is used up, and the
          // path starts at the current character.
          state = State::Path;
          --pointer;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (is_windows_drive_letter(buffer)) {
            // "file://C:/" names a drive, not a host: the buffer becomes the first segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host_ = std::string();
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return std::nullopt;
            if (*host == "localhost") host->clear();
            url.host_ = std::move(*host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --pointer;
        } else if (c == '?') {
          url.query_ = std::string();
          state = State::Query;
        } else if (c == '#') {
          url.fragment_ = std::string();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --pointer;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          std::string segment = encode_utf8(buffer);
          if (is_double_dot(segment)) {
            shorten_path();
            // Dots that end the path leave a trailing slash: "/a/b/.." becomes "/a/". When a slash
            // follows, the next segment supplies it.
            if (!slash) url.path_.emplace_back();
          } else if (is_single_dot(segment)) {
            if (!slash) url.path_.emplace_back();
          } else {
            if (url.scheme_ == "file" && url.path_.empty() && is_windows_drive_letter(buffer)) segment[1] = ':';
            url.path_.push_back(std::move(segment));
          }
          buffer.clear();
          if (c == '?') {
            url.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::Fragment;
          }
        } else {
          // The buffer holds the segment already encoded; kept as code points for the
          // drive-letter test, which looks at the raw two characters.
          std::string encoded;
          // A backslash gets here only for non-special schemes, where it is ordinary text and
          // stays unencoded.
          append_percent_encoded(encoded, c, EncodeSet::Path);
          for (unsigned char b : encoded) buffer.push_back(b);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          // Set to empty before any text arrives, so "x:y?" remembers its '?' and href() can write
          // it back.
          url.query_ = std::string();
          state = State::Query;
        } else if (c == '#') {
          url.fragment_ = std::string();
          state = State::Fragment;
        } else if (c == ' ') {
          // A space right before the query or fragment would be lost to trimming when the
          // address is reparsed without them, so it is kept encoded there.
          if (remaining_starts_with(pointer, '?') || remaining_starts_with(pointer, '#')) {
            *url.opaque_path_ += "%20";
          } else {
            *url.opaque_path_ += ' ';
          }
        } else if (c != kEof) {
          append_percent_encoded(*url.opaque_path_, c, EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if (c == '#') {
          url.fragment_ = std::string();
          state = State::Fragment;
        } else if (c != kEof) {
          // Special schemes also encode the single quote.
          append_percent_encoded(*url.query_, c, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        }
        break;

      case State::Fragment:
        if (c != kEof) append_percent_encoded(*url.fragment_, c, EncodeSet::Fragment);
        break;
    }
  }
  return url;
}

std::string Url::protocol() const { return scheme_ + ":"; }
std::string Url::username() const { return username_; }
std::string Url::password() const { return password_; }
std::string Url::hostname() const { return host_.value_or(std::string()); }
std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

// The port appears only when it differs from the scheme's default, because parse() drops a default
// one.
std::string Url::host() const {
  if (!host_) return std::string();
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

// Each segment gets its own leading slash, so an empty last segment shows as a trailing one, and
// an empty list gives an empty string.
std::string Url::pathname() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

// An empty query reads the same as none here, whereas href() still prints its '?'. The same holds
// for hash() and '#'.
std::string Url::search() const {
  if (!query_ || query_->empty()) return std::string();
  return "?" + *query_;
}

std::string Url::hash() const {
  if (!fragment_ || fragment_->empty()) return std::string();
  return "#" + *fragment_;
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    // A password without a username is still written, as in ":pw@", but an empty password loses
    // its colon.
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += host();
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without this, a path starting "//" would read back as an authority.
    out += "/.";
  }
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp")
    return scheme_ + "://" + host();
  return "null";
}

}  // namespace platform::url
