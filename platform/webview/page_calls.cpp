#include "platform/webview/page_calls.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <sys/mman.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/acl/acl.h"
#include "platform/base/base64.h"
#include "platform/base/memory.h"
#include "platform/base/panic.h"
#include "platform/base/text.h"
#include "platform/url/url.h"
#include "platform/webview/argument_json.h"
#include "platform/webview/asset_scheme.h"
#include "platform/webview/builtin_commands.h"
#include "platform/webview/core.h"
#include "platform/webview/main_thread.h"

namespace platform::webview {

namespace detail {
extern const unsigned char kPageApiScript[];
extern const std::size_t kPageApiScriptSize;
}  // namespace detail

namespace {

using nlohmann::json;

// The body of a call, read into one reserved stretch of address space that is kept for
// the next call (event-loop thread only). Only a body the page object sent is ever read:
// it is always one string. Its head, enough for everyday calls and installer chunks, stays
// as it is between calls; what a large call used beyond it is released lazily.
enum class Outcome { kRead, kMore, kTooLarge, kFailed };

class CallBody {
 public:
  CallBody() = default;
  ~CallBody() {
    if (data_) ::munmap(data_, kReserved);
  }
  CallBody(const CallBody&) = delete;
  CallBody& operator=(const CallBody&) = delete;

  // Reads `stream` from where it stands to its end (kRead), or until the body holds `upto`
  // bytes (kMore), or stops once the body has held more than `limit` bytes.
  Outcome read(GInputStream* stream, std::size_t limit, std::size_t upto = kReserved) {
    if (!stream) return Outcome::kRead;  // an empty body
    if (!data_ && !reserve()) return Outcome::kFailed;
    const std::size_t room = std::min({limit + 1, kReserved, upto});
    for (;;) {
      if (size_ > limit) return Outcome::kTooLarge;
      if (size_ >= room) return Outcome::kMore;
      const gssize got = g_input_stream_read(stream, data_ + size_, room - size_, nullptr, nullptr);
      if (got < 0) return Outcome::kFailed;
      if (got == 0) return Outcome::kRead;
      size_ += static_cast<std::size_t>(got);
    }
  }
  // Adds bytes that were read elsewhere; false when they do not fit.
  bool append(std::string_view bytes) {
    if (bytes.empty()) return true;
    if ((!data_ && !reserve()) || bytes.size() > kReserved - size_) return false;
    std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return true;
  }
  std::size_t size() const { return size_; }
  std::string_view text() const { return {data_ ? data_ : "", size_}; }
  // After a call.
  void trim() {
    if (size_ > kHead) base::release_lazily(data_ + kHead, size_ - kHead);
    size_ = 0;
  }

 private:
  static constexpr std::size_t kReserved = kMaxCallBytes + 1;
  static constexpr std::size_t kHead = std::size_t{4} << 20;
  bool reserve() {
    void* area = ::mmap(nullptr, kReserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED) return false;
    data_ = static_cast<char*>(area);
    return true;
  }
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

constexpr std::size_t kKeptTextBytes = std::size_t{4} << 20;

// After a call that was answered in place, its largest string argument becomes the spare.
void keep_large_text(Arguments& arguments) {
  auto* object = std::get_if<json>(&arguments);
  if (!object || !object->is_object()) return;
  std::string* largest = nullptr;
  for (auto& [key, value] : object->items()) {
    if (!value.is_string()) continue;
    auto& text = value.get_ref<std::string&>();
    if (text.capacity() >= kLargeArgumentText && (!largest || text.capacity() > largest->capacity())) largest = &text;
  }
  std::string& spare = detail::spare_argument_text();
  if (!largest || largest->capacity() <= spare.capacity()) return;
  // Only what this call wrote is given back: the rest of a spare that came back from an
  // earlier call was given back then, and giving the same pages back again costs as much
  // as the first time, on every call.
  const std::size_t written = largest->size();
  spare = std::move(*largest);
  // As for the body: the first megabytes stay as they are, for the next call of the size
  // of an installer chunk; giving pages back costs the whole process a flush of its
  // address translations.
  if (written > kKeptTextBytes) base::release_lazily(spare.data() + kKeptTextBytes, written - kKeptTextBytes);
  spare.clear();
}

CallBody& call_body() {
  static CallBody body;
  return body;
}

// Reads the rest of `stream` onto the end of `text`, into its own memory as far as it goes
// (no byte is set twice): kRead at the end, kTooLarge once more than `limit` bytes came.
Outcome read_rest(GInputStream* stream, std::string& text, std::size_t limit) {
  const std::size_t most = text.size() + limit;
  bool ended = false, failed = false;
  while (!ended && !failed) {
    const std::size_t have = text.size();
    if (have > most) return Outcome::kTooLarge;
    const std::size_t want = std::min(std::max({text.capacity(), have * 2, std::size_t{1} << 20}), most + 1);
    text.resize_and_overwrite(want, [&](char* data, std::size_t room) {
      std::size_t size = have;
      while (size < room) {
        const gssize got = g_input_stream_read(stream, data + size, room - size, nullptr, nullptr);
        if (got < 0) {
          failed = true;
          break;
        }
        if (got == 0) {
          ended = true;
          break;
        }
        size += static_cast<std::size_t>(got);
      }
      return size;
    });
  }
  if (failed) return Outcome::kFailed;
  return text.size() > most ? Outcome::kTooLarge : Outcome::kRead;
}

// Empties the spare text after a body that did not end in it, giving back what was
// written past the kept head.
void drop_spare_text(std::string& text) {
  if (text.size() > kKeptTextBytes) base::release_lazily(text.data() + kKeptTextBytes, text.size() - kKeptTextBytes);
  text.clear();
}

// A body's first bytes, read on their own: a body longer than this is read in two parts.
constexpr std::size_t kBodyHeadBytes = 4096;

// Reads the body and decodes it. A body longer than its head whose head ends inside a
// string is read on straight into the spare text, which becomes that string's value when
// the string runs plain to its end (an installer chunk, a large text): the large argument
// is then copied once, from the engine into the memory that holds it. Any other body ends
// up whole in `body` and is decoded from there.
std::expected<Arguments, std::string> read_and_decode_body(GInputStream* stream, CallBody& body, std::size_t limit) {
  const std::string too_large(kCallTooLargeError);
  const std::string unreadable = detail::malformed_call("the body could not be read");
  Outcome outcome = body.read(stream, limit, kBodyHeadBytes);
  if (outcome == Outcome::kMore) {
    const auto quote = open_string_quote(body.text());
    if (!quote) {
      outcome = body.read(stream, limit);
    } else {
      std::string& rest = detail::spare_argument_text();
      const std::size_t head = body.size();
      rest.assign(body.text().substr(*quote + 1));
      outcome = read_rest(stream, rest, limit - head);
      if (outcome == Outcome::kRead) {
        if (auto split = decode_split_argument_text(body.text().substr(0, *quote + 1), rest)) return std::move(*split);
        // Not plain after all: the whole body goes the ordinary way.
        if (!body.append(std::string_view(rest).substr(head - *quote - 1))) outcome = Outcome::kTooLarge;
      }
      drop_spare_text(rest);
    }
  }
  if (outcome == Outcome::kTooLarge) return std::unexpected(too_large);
  if (outcome != Outcome::kRead) return std::unexpected(unreadable);
  return decode_argument_text(body.text());
}

// Compares without stopping at the first difference.
bool same_key(std::string_view given, std::string_view key) {
  if (key.empty() || given.size() != key.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < key.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ key[i]);
  return diff == 0;
}

std::string fresh_body_key() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      base::panic("page calls: no random bytes for the body key");
    }
    got += static_cast<std::size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

std::string json_literal(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', true, json::error_handler_t::replace);
}

// A request the engine handed over, held until it is answered. The answer channel carries
// it to whichever thread a command runs on, and that thread may well drop the last
// reference after the answer has gone out: so it only exists as main-bound, and the
// engine's request is always let go on the event-loop thread.
class HeldRequest {
  struct Key {
    explicit Key() = default;
  };

 public:
  static std::shared_ptr<HeldRequest> hold(WebKitURISchemeRequest* request) {
    return make_main_bound<HeldRequest>(Key{}, request);
  }
  HeldRequest(Key, WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  ~HeldRequest() { g_object_unref(request); }
  HeldRequest(const HeldRequest&) = delete;
  HeldRequest& operator=(const HeldRequest&) = delete;
  WebKitURISchemeRequest* const request;
};

// Answers a call: 200 with the JSON value, or 400 with the error text as a JSON string.
void finish(WebKitURISchemeRequest* request, const std::string& allow_origin, bool ok, const json& value) {
  std::string body = value.dump(-1, ' ', false, json::error_handler_t::replace);
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, ok ? 200 : 400, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The caller may read its own answer; the answer goes to nobody else.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

std::optional<std::string_view> header(SoupMessageHeaders* headers, std::string_view name) {
  if (!headers) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string_view(value);
}

detail::WindowRecord* window_of(detail::Core& core, WebKitWebView* view) {
  if (!view) return nullptr;
  for (auto& [label, record] : core.windows) {
    if (record->webview == view) return record.get();
  }
  return nullptr;
}

void handle_call(WebKitURISchemeRequest* request, gpointer data) {
  auto& core = *static_cast<detail::Core*>(data);
  auto held = HeldRequest::hold(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const auto origin = header(headers, "Origin");
  const std::string allow_origin = origin ? std::string(*origin) : std::string("*");
  auto answer_now = [&](bool ok, const json& value) { finish(request, allow_origin, ok, value); };

  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string_view path = raw_path ? raw_path : "";
  const auto args_header = header(headers, kArgsHeader);
  const auto raw_header = header(headers, kRawHeader);
  const auto body_header = header(headers, kBodyHeader);

  // The name first, so that a page the permission tables refuse gets the refusal whatever
  // else its call carries; reading it decodes no more than a name's worth of the path.
  auto command = command_from_path(path);
  if (!command) return answer_now(false, command.error());

  detail::WindowRecord* record = window_of(core, webkit_uri_scheme_request_get_web_view(request));
  if (!record) return answer_now(false, std::string(kNoCallingWindowError));

  const char* top = webkit_web_view_get_uri(record->webview);
  auto page = judge_origin(origin, top ? std::optional<std::string_view>(top) : std::nullopt);
  if (!page) return answer_now(false, refusal_for(*command));

  std::optional<url::Url> remote;
  if (!page->local) remote = url::parse(page->top_url);
  acl::CallSite site;
  site.command = *command;
  site.window_label = record->label;
  site.webview_label = record->label;
  site.local = page->local;
  site.page = remote ? &*remote : nullptr;
  if (!acl::check(core.context.acl, site)) return answer_now(false, refusal_for(*command));

  // The cap before any argument is decoded. A body counts against what is left of it
  // once it is read.
  const std::size_t carried = path.size() + (args_header ? args_header->size() : 0) +
                              (raw_header ? raw_header->size() : 0) + (body_header ? body_header->size() : 0);
  if (carried > kMaxCallBytes) return answer_now(false, std::string(kCallTooLargeError));

  std::expected<Arguments, std::string> arguments = std::unexpected(std::string());
  if (body_header) {
    // Read only now, after the caller was admitted, and only when the key shows that the
    // page object sent it: the engine cannot read a Blob, File or FormData body here
    // without ending the whole process, and nothing in the request tells such a body
    // from a string.
    if (args_header || raw_header) return answer_now(false, detail::malformed_call("expected one argument header"));
    if (!same_key(*body_header, core.body_key))
      return answer_now(false, detail::malformed_call("the body key is not the page object's"));
    CallBody& body = call_body();
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    arguments = read_and_decode_body(stream, body, kMaxCallBytes - carried);
    if (stream) g_object_unref(stream);
    body.trim();
  } else {
    arguments = decode_arguments(args_header, raw_header);
  }
  if (!arguments) return answer_now(false, arguments.error());

  Responder responder([held, allow_origin](bool ok, json value) {
    auto deliver = [held, allow_origin, ok, value = std::move(value)] {
      finish(held->request, allow_origin, ok, value);
    };
    if (on_main_thread()) deliver();
    else post_to_main(std::move(deliver));
  });
  Invocation call{*command, std::move(*arguments), Window(record->label, record->id),
                  AppHandle(std::shared_ptr<detail::Core>(std::shared_ptr<detail::Core>{}, &core)),
                  std::move(responder)};
  const bool taken = detail::run_builtin_command(core, call) || (core.invoke && core.invoke(call));
  if (!taken) call.responder.reject(not_found_text(call.command));
  keep_large_text(call.arguments);  // empty when a task took the call
}

std::string fill_placeholder(std::string script, std::string_view placeholder, std::string_view value) {
  const std::size_t at = script.find(placeholder);
  if (at != std::string::npos) script.replace(at, placeholder.size(), json_literal(value));
  return script;
}

}  // namespace

std::string refusal_for(std::string_view command) { return acl::refusal_text(command); }

std::expected<CallingPage, std::string> judge_origin(std::optional<std::string_view> origin,
                                                     std::optional<std::string_view> top_url) {
  if (!origin || origin->empty() || *origin == "null") return std::unexpected("no origin");
  if (!top_url) return std::unexpected("no page");
  CallingPage page;
  page.top_url = std::string(*top_url);
  if (is_local_page_url(*top_url)) {
    std::string own(kAssetScheme);
    own += "://";
    own += kAssetHost;
    if (*origin != own) return std::unexpected("not the page's origin");
    page.local = true;
    return page;
  }
  auto parsed = url::parse(*top_url);
  if (!parsed) return std::unexpected("no page");
  const std::string top_origin = parsed->origin();
  if (top_origin == "null" || *origin != top_origin) return std::unexpected("not the page's origin");
  return page;
}

std::string argument_error_text(std::string_view command, std::string_view argument, std::string_view reason) {
  std::string text = "argument ";
  text += argument;
  text += " of command ";
  text += command;
  text += " refused: ";
  text += reason;
  return text;
}

std::string wrong_type_reason(std::string_view expected_kind) {
  std::string text = "the value has the wrong type: expected ";
  text += expected_kind;
  return text;
}

namespace detail {

void register_page_call_scheme(WebKitWebContext* context, Core& core) {
  core.body_key = fresh_body_key();
  register_secure_scheme(context, kCallScheme, handle_call, core);
}

void add_page_api_script(const Core& core, WebKitUserContentManager* content) {
  const Config& config = core.context.config;
  if (!config.global_page_api || config.page_api_global.empty()) return;
  std::string script(reinterpret_cast<const char*>(kPageApiScript), kPageApiScriptSize);
  script = fill_placeholder(std::move(script), "__PAGE_API_NAME__", config.page_api_global);
  script = fill_placeholder(std::move(script), "__PAGE_CALL_BASE__", kCallBase);
  script = fill_placeholder(std::move(script), "__PAGE_CALL_RAW_HEADER__", kRawHeader);
  script = fill_placeholder(std::move(script), "__PAGE_CALL_BODY_HEADER__", kBodyHeader);
  script = fill_placeholder(std::move(script), "__PAGE_CALL_BODY_KEY__", core.body_key);
  script = fill_placeholder(std::move(script), "__PAGE_CALL_LISTEN__", kListenCommand);
  script = fill_placeholder(std::move(script), "__PAGE_CALL_UNLISTEN__", kUnlistenCommand);
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
}

}  // namespace detail
}  // namespace platform::webview
