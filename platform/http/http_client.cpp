/*
 * Checks a request's method and headers, then passes it to a session obtained from the loaded
 * module and wraps the transfer that comes back as a reply. The first request to pass the checks
 * creates the session, and later ones reuse it. A reply copies status and headers out of its
 * transfer at once, so they stay readable after the body has been read and the transfer dropped.
 */
#include "platform/http/http_client.h"

#include <algorithm>
#include <utility>

#include "platform/http/module.h"

namespace platform::http {
namespace {

// The sizes are compared first because this form of std::equal takes no end for `b` and would read
// past a shorter one.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kTokenMarks.find(c) != std::string_view::npos;
  });
}

bool valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    // As a signed char, a byte from 0x80 up would be negative and fail the range test; unsigned,
    // UTF-8 text passes.
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b != 0x7f);
  });
}

// Members are initialised in declaration order, so `transfer_` already owns the transfer when the
// headers and status are read through it; the parameter is empty by then.
Reply::Reply(std::unique_ptr<module::Transfer> transfer, std::chrono::milliseconds body_timeout)
    : transfer_(std::move(transfer)),
      headers_(transfer_->headers()),
      body_timeout_(body_timeout),
      status_(transfer_->status()) {}

Reply::Reply(Reply&& other) noexcept = default;
Reply& Reply::operator=(Reply&& other) noexcept = default;
Reply::~Reply() = default;

std::optional<std::string> Reply::header(std::string_view name) const {
  for (const Header& h : headers_)
    if (ascii_iequal(h.name, name)) return h.value;
  return std::nullopt;
}

std::expected<std::string, Failure> Reply::read_body() {
  if (!transfer_) return std::unexpected(Failure{FailureKind::Transfer, "Body already read"});
  auto body = transfer_->read_body(body_timeout_);
  // Dropped even when the read failed, so a second call gets the "already read" failure instead of
  // resuming a broken transfer.
  transfer_.reset();
  return body;
}

Client::Client(Settings settings) : settings_(std::move(settings)) {}

Client::~Client() = default;

std::optional<Client> make_client(Settings settings) { return Client(std::move(settings)); }

std::expected<Reply, Failure> Client::send(const Request& request) {
  // Taken before the module is loaded, so the set-up done by a first request counts as part of
  // that request's time.
  const auto start = std::chrono::steady_clock::now();
  if (request.method != "POST" && request.method != "GET")
    return std::unexpected(Failure{FailureKind::InvalidRequest, "Unsupported method"});
  for (const Header& h : request.headers)
    if (!valid_header_name(h.name) || !valid_header_value(h.value))
      return std::unexpected(Failure{FailureKind::InvalidRequest, "Invalid header value"});

  // The module, libcurl and the TLS library under it are loaded and set up by the first
  // request: a client that is built and never used (a start-up without a stored sign-in)
  // costs nothing.
  if (!session_) {
    // On failure `session_` stays empty and the next request comes through here again; load() then
    // repeats its stored answer, while new_session() is really tried again.
    auto api = module::load();
    if (!api) return std::unexpected(Failure{FailureKind::Transfer, api.error()});
    auto session = (*api)->new_session();
    if (!session) return std::unexpected(session.error());
    session_ = std::move(*session);
  }
  auto transfer = session_->send(request, settings_, start);
  if (!transfer) return std::unexpected(transfer.error());
  return Reply(std::move(*transfer), settings_.body_timeout);
}

}  // namespace platform::http
