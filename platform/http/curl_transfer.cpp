// The TLS module's HTTPS transfers, over libcurl's multi interface.
#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/http/module.h"

namespace platform::http::module {
namespace {

using Clock = std::chrono::steady_clock;

// The multi handle and its connection cache, shared by a session and its transfers.
struct Multi {
  CURLM* handle = nullptr;
  // Runs when the session and its last transfer are gone. Each transfer takes its easy handle out
  // before dropping its reference, as libcurl requires before the multi handle is cleaned up.
  ~Multi() {
    if (handle != nullptr) curl_multi_cleanup(handle);
  }
};

// Transfer state the libcurl callbacks write into.
struct State {
  std::vector<Header> headers;  // of the latest header block
  bool headers_done = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  // Fills whenever the multi handle is driven, so part of it may arrive before read_body is
  // called.
  std::string body;
  curl_slist* request_headers = nullptr;
  CURL* easy = nullptr;
};

std::once_flag global_init_once;

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// libcurl passes one complete header line per call. Returning anything but the full size would
// make it abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<State*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new block: an interim 1xx reply came before, or this is the first one.
    state->headers.clear();
    state->headers_done = false;
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(state->easy, CURLINFO_RESPONSE_CODE, &status);
    // The blank line ending a 1xx block leaves the flag unset, so after a 103 the wait goes on
    // until the 200 block ends. Once it is set, trailer lines after the body are not added to the
    // headers.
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
  static_cast<State*>(user)->body.append(data, size * count);
  return size * count;
}

// An exceeded connect timeout also arrives as CURLE_OPERATION_TIMEDOUT and so counts as a
// deadline.
Failure transfer_failure(CURLcode code) {
  return {code == CURLE_OPERATION_TIMEDOUT ? FailureKind::Deadline : FailureKind::Transfer, curl_easy_strerror(code)};
}

// Runs the transfers of `multi` until `ready` holds, the transfer of `state` ends, or
// `deadline` passes. Every wait is bounded by the nearest of libcurl's own timers and
// the deadline, so the deadline holds to the millisecond.
std::expected<void, Failure> drive(CURLM* multi, State& state, Clock::time_point deadline,
                                   bool (*ready)(const State&)) {
  for (;;) {
    int running = 0;
    CURLMcode code = curl_multi_perform(multi, &running);
    if (code != CURLM_OK) return std::unexpected(Failure{FailureKind::Transfer, curl_multi_strerror(code)});
    int left = 0;
    // The multi handle is shared, so a message may concern another transfer. Its outcome goes into
    // that transfer's State, because a message read here is not delivered again and its owner
    // would otherwise wait until its own deadline.
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      State* owner = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&owner));
      if (owner == nullptr) continue;
      owner->done = true;
      owner->result = message->data.result;
    }
    if (ready(state) || state.done) return {};

    auto now = Clock::now();
    if (now >= deadline) return std::unexpected(Failure{FailureKind::Deadline, "Deadline passed"});
    // Rounded up: with 0.4 ms left, a wait of 0 would spin until the deadline.
    auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    long timer = -1;
    curl_multi_timeout(multi, &timer);
    long wait = static_cast<long>(std::min<long long>(remaining, 1000 * 60));
    // A timer of -1 means libcurl has none set; 0 means it wants to run at once, so the poll
    // returns immediately.
    if (timer >= 0) wait = std::min(wait, timer);
    code = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
    if (code != CURLM_OK) return std::unexpected(Failure{FailureKind::Transfer, curl_multi_strerror(code)});
  }
}

// Carries one request: start comes first, then a single read_body. It owns the easy handle and the
// State that libcurl holds a raw pointer to; the heap allocation keeps that address fixed.
class CurlTransfer final : public Transfer {
 public:
  CurlTransfer(std::shared_ptr<Multi> multi, CURL* easy)
      : multi_(std::move(multi)), easy_(easy), state_(std::make_unique<State>()) {
    state_->easy = easy;
  }
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;
  ~CurlTransfer() override { close(); }

  // Gives 0 once read_body has closed the handle; the headers stay readable because they live in
  // State.
  long status() const override {
    long status = 0;
    if (easy_ != nullptr) curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  const std::vector<Header>& headers() const override { return state_->headers; }

  std::expected<std::string, Failure> read_body(std::chrono::milliseconds timeout) override {
    if (easy_ == nullptr) return std::unexpected(Failure{FailureKind::Transfer, "Body already read"});
    // The predicate never holds, so only the end of the transfer, an error or the timeout, counted
    // from this call, stops the wait.
    auto driven = drive(multi_->handle, *state_, Clock::now() + timeout, [](const State&) { return false; });
    std::expected<std::string, Failure> result;
    if (!driven) {
      result = std::unexpected(driven.error());
    } else if (state_->result != CURLE_OK) {
      result = std::unexpected(transfer_failure(state_->result));
    } else {
      result = std::move(state_->body);
    }
    // Closes on failure too: a timed-out transfer is dropped, and a second call gets "Body already
    // read".
    close();
    return result;
  }

  // Sets the request up and waits for the status and headers.
  std::expected<void, Failure> start(const Request& request, const Settings& settings, Clock::time_point start) {
    State& st = *state_;
    for (const Header& h : request.headers) {
      // libcurl reads "X-A;" as a header with no value, whereas "X-A:" would remove the header
      // instead of sending it.
      std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      curl_slist* grown = curl_slist_append(st.request_headers, line.c_str());
      if (grown == nullptr) return std::unexpected(Failure{FailureKind::Transfer, "Out of memory"});
      st.request_headers = grown;
    }

    CURL* easy = easy_;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &st);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Otherwise the 200 of a proxy's CONNECT reply would reach on_header and end the header wait
    // too early.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (settings.connect_timeout)
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout->count()));
    if (!settings.user_agent.empty()) curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent.c_str());
    if (st.request_headers != nullptr) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, st.request_headers);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &st);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &st);
    if (request.method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      // The size goes first: COPYPOSTFIELDS then copies that many bytes, zero bytes included,
      // instead of stopping at the first one. The copy also means the request need not outlive
      // this call.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    } else {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }

    if (CURLMcode code = curl_multi_add_handle(multi_->handle, easy); code != CURLM_OK)
      return std::unexpected(Failure{FailureKind::Transfer, curl_multi_strerror(code)});
    added_ = true;

    // The deadline counts from the caller's start, so time spent before this call uses up
    // header_timeout.
    auto driven =
        drive(multi_->handle, st, start + settings.header_timeout, [](const State& s) { return s.headers_done; });
    if (!driven) return std::unexpected(driven.error());
    // The transfer ended before a final header block. If it fails after one, start still succeeds
    // and read_body reports the error.
    if (!st.headers_done) {
      if (st.result != CURLE_OK) return std::unexpected(transfer_failure(st.result));
      return std::unexpected(Failure{FailureKind::Transfer, "No reply headers"});
    }
    return {};
  }

 private:
  // Can run twice, from read_body and then the destructor, as each pointer is cleared once
  // released. The easy handle leaves the multi handle before its own cleanup, and the header list
  // goes last because the easy handle refers to it.
  void close() {
    if (easy_ != nullptr) {
      if (added_) curl_multi_remove_handle(multi_->handle, easy_);
      curl_easy_cleanup(easy_);
      easy_ = nullptr;
    }
    if (state_->request_headers != nullptr) {
      curl_slist_free_all(state_->request_headers);
      state_->request_headers = nullptr;
    }
  }

  std::shared_ptr<Multi> multi_;
  CURL* easy_ = nullptr;
  bool added_ = false;
  std::unique_ptr<State> state_;
};

// Transfers of one session share the multi handle and so its open connections. No lock guards it
// and libcurl forbids using it from two threads at once, so callers must not use a session and its
// transfers concurrently.
class CurlSession final : public Session {
 public:
  explicit CurlSession(std::shared_ptr<Multi> multi) : multi_(std::move(multi)) {}

  std::expected<std::unique_ptr<Transfer>, Failure> send(const Request& request, const Settings& settings,
                                                         Clock::time_point start) override {
    CURL* easy = curl_easy_init();
    if (easy == nullptr) return std::unexpected(Failure{FailureKind::Transfer, "Cannot set up a transfer"});
    // From here the transfer owns the handle, so every early return releases it.
    auto transfer = std::make_unique<CurlTransfer>(multi_, easy);
    if (auto started = transfer->start(request, settings, start); !started) return std::unexpected(started.error());
    return transfer;
  }

 private:
  std::shared_ptr<Multi> multi_;
};

}  // namespace

std::expected<std::unique_ptr<Session>, Failure> new_curl_session() {
  // libcurl's global setup has to come before the first handle is made; later sessions skip it.
  std::call_once(global_init_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto multi = std::make_shared<Multi>();
  multi->handle = curl_multi_init();
  if (multi->handle == nullptr) return std::unexpected(Failure{FailureKind::Transfer, "Cannot set up a transfer"});
  return std::make_unique<CurlSession>(std::move(multi));
}

}  // namespace platform::http::module
