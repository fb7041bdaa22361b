#include "platform/http/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace platform::http {

struct Multi {
  CURLM* handle = nullptr;
  ~Multi() {
    if (handle != nullptr) curl_multi_cleanup(handle);
  }
};

struct Reply::State {
  std::vector<Header> headers;  // of the latest header block
  bool headers_done = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  std::string body;
  curl_slist* request_headers = nullptr;
  CURL* easy = nullptr;
};

namespace {

using Clock = std::chrono::steady_clock;

std::once_flag global_init_once;

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<Reply::State*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new block: an interim 1xx reply came before, or this is the first one.
    state->headers.clear();
    state->headers_done = false;
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(state->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 || status < 100) state->headers_done = true;
  } else if (!state->headers_done) {
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
      state->headers.push_back(
          {std::string(trim_blanks(line.substr(0, colon))), std::string(trim_blanks(line.substr(colon + 1)))});
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Reply::State*>(user)->body.append(data, size * count);
  return size * count;
}

Failure transfer_failure(CURLcode code) {
  return {code == CURLE_OPERATION_TIMEDOUT ? FailureKind::Deadline : FailureKind::Transfer, curl_easy_strerror(code)};
}

// Runs the transfers of `multi` until `ready` holds, the transfer of `state` ends, or
// `deadline` passes. Every wait is bounded by the nearest of libcurl's own timers and
// the deadline, so the deadline holds to the millisecond.
std::expected<void, Failure> drive(CURLM* multi, Reply::State& state, Clock::time_point deadline,
                                   bool (*ready)(const Reply::State&)) {
  for (;;) {
    int running = 0;
    CURLMcode code = curl_multi_perform(multi, &running);
    if (code != CURLM_OK) return std::unexpected(Failure{FailureKind::Transfer, curl_multi_strerror(code)});
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Reply::State* owner = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&owner));
      if (owner == nullptr) continue;
      owner->done = true;
      owner->result = message->data.result;
    }
    if (ready(state) || state.done) return {};

    auto now = Clock::now();
    if (now >= deadline) return std::unexpected(Failure{FailureKind::Deadline, "Deadline passed"});
    auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    long timer = -1;
    curl_multi_timeout(multi, &timer);
    long wait = static_cast<long>(std::min<long long>(remaining, 1000 * 60));
    if (timer >= 0) wait = std::min(wait, timer);
    code = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
    if (code != CURLM_OK) return std::unexpected(Failure{FailureKind::Transfer, curl_multi_strerror(code)});
  }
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
    auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b != 0x7f);
  });
}

Reply::Reply(std::shared_ptr<Multi> multi, CURL* easy, std::unique_ptr<State> state,
             std::chrono::milliseconds body_timeout)
    : multi_(std::move(multi)), easy_(easy), state_(std::move(state)), body_timeout_(body_timeout) {
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status_);
}

Reply::Reply(Reply&& other) noexcept
    : multi_(std::move(other.multi_)),
      easy_(std::exchange(other.easy_, nullptr)),
      state_(std::move(other.state_)),
      body_timeout_(other.body_timeout_),
      status_(other.status_) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    close();
    multi_ = std::move(other.multi_);
    easy_ = std::exchange(other.easy_, nullptr);
    state_ = std::move(other.state_);
    body_timeout_ = other.body_timeout_;
    status_ = other.status_;
  }
  return *this;
}

Reply::~Reply() { close(); }

void Reply::close() {
  if (easy_ != nullptr) {
    curl_multi_remove_handle(multi_->handle, easy_);
    curl_easy_cleanup(easy_);
    easy_ = nullptr;
  }
  if (state_ && state_->request_headers != nullptr) {
    curl_slist_free_all(state_->request_headers);
    state_->request_headers = nullptr;
  }
}

std::optional<std::string> Reply::header(std::string_view name) const {
  if (!state_) return std::nullopt;
  for (const Header& h : state_->headers)
    if (ascii_iequal(h.name, name)) return h.value;
  return std::nullopt;
}

std::expected<std::string, Failure> Reply::read_body() {
  if (easy_ == nullptr || !state_) return std::unexpected(Failure{FailureKind::Transfer, "Body already read"});
  auto deadline = Clock::now() + body_timeout_;
  auto driven = drive(multi_->handle, *state_, deadline, [](const State&) { return false; });
  std::expected<std::string, Failure> result;
  if (!driven) {
    result = std::unexpected(driven.error());
  } else if (state_->result != CURLE_OK) {
    result = std::unexpected(transfer_failure(state_->result));
  } else {
    result = std::move(state_->body);
  }
  close();
  return result;
}

Client::Client(std::shared_ptr<Multi> multi, Settings settings)
    : multi_(std::move(multi)), settings_(std::move(settings)) {}

Client::~Client() = default;

std::optional<Client> make_client(Settings settings) { return Client(nullptr, std::move(settings)); }

std::expected<Reply, Failure> Client::send(const Request& request) {
  auto start = Clock::now();
  if (request.method != "POST" && request.method != "GET")
    return std::unexpected(Failure{FailureKind::InvalidRequest, "Unsupported method"});
  for (const Header& h : request.headers)
    if (!valid_header_name(h.name) || !valid_header_value(h.value))
      return std::unexpected(Failure{FailureKind::InvalidRequest, "Invalid header value"});

  // libcurl, and the TLS library under it, are set up by the first request: a client
  // that is built and never used (a start-up without a stored sign-in) costs nothing.
  if (!multi_) {
    std::call_once(global_init_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto multi = std::make_shared<Multi>();
    multi->handle = curl_multi_init();
    if (multi->handle == nullptr) return std::unexpected(Failure{FailureKind::Transfer, "Cannot set up a transfer"});
    multi_ = std::move(multi);
  }

  CURL* easy = curl_easy_init();
  if (easy == nullptr) return std::unexpected(Failure{FailureKind::Transfer, "Cannot set up a transfer"});
  auto state = std::make_unique<Reply::State>();
  state->easy = easy;
  // From here the reply owns the handle, so every early return releases it.
  Reply reply(multi_, easy, std::move(state), settings_.body_timeout);
  Reply::State& st = *reply.state_;

  for (const Header& h : request.headers) {
    std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    curl_slist* grown = curl_slist_append(st.request_headers, line.c_str());
    if (grown == nullptr) return std::unexpected(Failure{FailureKind::Transfer, "Out of memory"});
    st.request_headers = grown;
  }

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &st);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (settings_.connect_timeout)
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout->count()));
  if (!settings_.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, settings_.user_agent.c_str());
  if (st.request_headers != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, st.request_headers);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &st);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &st);
  if (request.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }

  if (CURLMcode code = curl_multi_add_handle(multi_->handle, easy); code != CURLM_OK)
    return std::unexpected(Failure{FailureKind::Transfer, curl_multi_strerror(code)});

  auto driven =
      drive(multi_->handle, st, start + settings_.header_timeout, [](const Reply::State& s) { return s.headers_done; });
  if (!driven) return std::unexpected(driven.error());
  if (!st.headers_done) {
    if (st.result != CURLE_OK) return std::unexpected(transfer_failure(st.result));
    return std::unexpected(Failure{FailureKind::Transfer, "No reply headers"});
  }
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status_);
  return reply;
}

}  // namespace platform::http
