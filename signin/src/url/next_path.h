// The path the session address goes on to, taken from an address or a path.
#pragma once

#include <string>
#include <string_view>

namespace signin {

// The path, query and fragment of `text` (an address or a path), always beginning
// with a single "/": what stands before the first "/", "?" or "#" after any scheme
// and host is dropped.
//
// The answer is read by URL parsers as a path on the web origin and never as a
// reference to another host: tabs, line feeds and carriage returns, which parsers drop
// wherever they stand, are dropped first, and a backslash in the path is a slash, as
// parsers read it in an https address.
std::string normalize_next_path(std::string_view text);

}  // namespace signin
