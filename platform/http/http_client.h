// A blocking HTTPS client over libcurl's multi interface, with three deadlines: one
// for connecting (TCP and TLS), one for the reply's status and headers counted from
// the start of the request, and one for the body counted from the start of its read.
//
// Trust comes from the system CA bundle only; proxies come from the environment
// (HTTPS_PROXY, https_proxy, ALL_PROXY, NO_PROXY, as libcurl reads them). Redirects
// are not followed: a redirect status is the reply. A client and its replies belong to
// one thread at a time; any thread may use them. libcurl and the TLS library live in a
// module that the first request loads (module.h).
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

struct Settings {
  std::optional<std::chrono::milliseconds> connect_timeout;  // none: libcurl's own
  std::chrono::milliseconds header_timeout{30000};           // request start to headers
  std::chrono::milliseconds body_timeout{30000};             // read start to body end
  std::string user_agent;                                    // empty: no User-Agent header
};

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "POST";
  std::string url;
  std::vector<Header> headers;
  std::string body;
};

enum class FailureKind {
  InvalidRequest,  // refused before anything was sent (e.g. a line break in a header)
  Transfer,        // connection, name resolution, TLS or protocol failure
  Deadline,        // a deadline passed
};

struct Failure {
  FailureKind kind;
  std::string text;
};

namespace module {
class Session;
class Transfer;
}  // namespace module

// A reply whose status and headers have arrived. Dropping it unread closes the transfer.
class Reply {
 public:
  Reply(Reply&& other) noexcept;
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  long status() const { return status_; }
  // The value of the first header of that name (ASCII case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
  // Reads the whole body within the body deadline, counted from this call. Once only.
  std::expected<std::string, Failure> read_body();

 private:
  friend class Client;
  Reply(std::unique_ptr<module::Transfer> transfer, std::chrono::milliseconds body_timeout);

  std::unique_ptr<module::Transfer> transfer_;
  std::vector<Header> headers_;
  std::chrono::milliseconds body_timeout_{};
  long status_ = 0;
};

class Client {
 public:
  Client(Client&&) noexcept = default;
  Client& operator=(Client&&) noexcept = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // Sends the request and waits for the reply's status and headers.
  std::expected<Reply, Failure> send(const Request& request);

  const Settings& settings() const { return settings_; }

 private:
  friend std::optional<Client> make_client(Settings settings);
  explicit Client(Settings settings);

  std::shared_ptr<module::Session> session_;
  Settings settings_;
};

// A new client; never none. The module is loaded and libcurl set up by the client's first
// request, so a client that is built and never used costs nothing; when either cannot be
// done, each request fails as a transfer failure that says why.
std::optional<Client> make_client(Settings settings);

// Whether `value` may stand as an HTTP header value: no control byte but tab.
bool valid_header_value(std::string_view value);
// Whether `name` is an HTTP token.
bool valid_header_name(std::string_view name);

}  // namespace platform::http
