// Page calls: the one way from a page to the native side.
//
// A page calls through the page object (page_api.js), which fetches the call scheme with
// the command name in the path and the arguments as the request body: the JSON text as one
// string, with the body key in a header. The engine adds the calling frame's Origin header,
// which no page can set. A body is read only once the call was admitted, and only when it
// carries the key, which only the page object knows: the engine cannot read a Blob, File or
// FormData body in a scheme handler without ending the process, and nothing in the request
// tells such a body from a string. Arguments may also ride percent-encoded in a header, or
// raw bytes as base64 in one.
// For every call, on the event-loop thread: the command name, the origin (missing, "null"
// or not the origin of the window's current top page is refused like a permission
// refusal), the permission check against the window's label and the page, then the size
// cap (before any argument is decoded or a body read) and the arguments; the call then
// goes to the framework's built-in commands, then to the application's invoke handler,
// else "Command <name> not found". So a refused page gets only the refusal, whatever its
// call carries besides a readable name.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/webview/invoke.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace platform::webview {

inline constexpr std::string_view kCallScheme = "appcall";
inline constexpr std::string_view kCallBase = "appcall://localhost/";
inline constexpr std::string_view kArgsHeader = "X-Page-Call-Args";  // percent-encoded JSON
inline constexpr std::string_view kRawHeader = "X-Page-Call-Raw";    // base64 bytes
inline constexpr std::string_view kBodyHeader = "X-Page-Call-Body";  // the body key: JSON is the body

// What one call may carry (command name and arguments, as sent), checked before decoding.
inline constexpr std::size_t kMaxCallBytes = std::size_t{64} << 20;
// Deepest nesting of arrays and objects accepted in arguments.
inline constexpr std::size_t kMaxArgumentDepth = 128;
inline constexpr std::size_t kMaxCommandNameBytes = 256;

inline constexpr std::string_view kCallTooLargeError = "page call too large";
inline constexpr std::string_view kMalformedCallError = "malformed page call";
inline constexpr std::string_view kNoCallingWindowError = "the calling web view belongs to no window";

// "Command <name> not allowed by ACL"-style refusal for `command`, also given for calls
// whose origin cannot be vouched for.
std::string refusal_for(std::string_view command);

// The command name of a call from its request path ("/" and the percent-encoded name), at
// most kMaxCommandNameBytes long. Any bytes: a name that is not UTF-8 is in no permission
// table, so the permission check refuses it.
std::expected<std::string, std::string> command_from_path(std::string_view path);

using Arguments = std::variant<nlohmann::json, RawBody>;

// The arguments from the request headers: exactly one of the two must be present. JSON
// must be valid UTF-8, at most kMaxArgumentDepth deep, and an object (null or absent
// stands for no arguments).
std::expected<Arguments, std::string> decode_arguments(std::optional<std::string_view> args_header,
                                                       std::optional<std::string_view> raw_header);
// The arguments from their JSON text, by the same rules.
std::expected<Arguments, std::string> decode_argument_text(std::string_view text);

// A large body is read in two parts, so that its large string lands where it stays: its
// first bytes (the head), and the rest straight into the string that is to hold the value.
// Where the head can be cut: the place of the quote of a string that is still open at the
// head's end, that is, when the head's last quote, backslash or control character is a
// quote. None otherwise.
std::optional<std::size_t> open_string_quote(std::string_view head);
// The arguments from such a body: `prefix`, the head up to and with that quote, and
// `rest`, all that follows it. When the string's text runs plain (no escape, control
// character or ill-formed UTF-8) to its closing quote and little follows that, the value
// is `rest`'s own memory cut to that text, and the result is what decode_argument_text
// gives for the whole body. None in every other case, with `rest` as it was: the caller
// then reads the whole body by decode_argument_text, which also words every error.
std::optional<std::expected<Arguments, std::string>> decode_split_argument_text(std::string_view prefix,
                                                                                std::string& rest);

// Where the calling frame is, as far as the engine vouches for it.
struct CallingPage {
  bool local = false;   // served from the application's own scheme
  std::string top_url;  // the window's current top-level address
};

// Whether a frame of this origin may speak for the window's current top page: the origin
// is present, not "null", and the very origin of the top page.
std::expected<CallingPage, std::string> judge_origin(std::optional<std::string_view> origin,
                                                     std::optional<std::string_view> top_url);

// An argument error: names the argument, the command and why the value was refused.
std::string argument_error_text(std::string_view command, std::string_view argument, std::string_view reason);

inline constexpr std::string_view kMissingArgument = "the key is missing";
inline constexpr std::string_view kRawBodyArgument = "the call carries a raw body instead of named arguments";
// "the value has the wrong type: expected <kind>"
std::string wrong_type_reason(std::string_view expected_kind);

namespace detail {
// "malformed page call: <why>"
std::string malformed_call(std::string_view why);
// The text of the last large string argument, kept for the next one (event-loop thread
// only): the reader fills it in place of a fresh allocation.
std::string& spare_argument_text();
struct Core;
// Registers the call scheme, as a secure one (https pages may fetch it). Before any web view.
void register_page_call_scheme(WebKitWebContext* context, Core& core);
// Adds the page object's script to a window's content manager, before the window's own
// init script, when the context asks for a global page API.
void add_page_api_script(const Core& core, WebKitUserContentManager* content);
}  // namespace detail

}  // namespace platform::webview
