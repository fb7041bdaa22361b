// The stand-in web origin for tests: an HTTPS (and, on request, plain HTTP) server on
// 127.0.0.1 that serves files from a folder per host and answers registered routes, and
// keeps a log of every request it received. It runs on a thread of its own with its own
// GMainContext, so tests may block on the main thread while it answers.
//
// Inside tests/sandbox/sandbox.sh the certificate from KESTA_TEST_CERT / KESTA_TEST_KEY
// is trusted for every test name, so clients reach it as https://app.kesta.example/...
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_origin {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string scheme;  // "https" or "http"
  std::string method;
  std::string host;   // from the Host header, without the port, lower case
  std::string path;   // as sent, percent-encoding kept
  std::string query;  // without the '?'; empty when there is none
  Headers headers;
  std::string body;

  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

struct Response {
  unsigned status = 200;
  Headers headers;  // a "Content-Type" here is used as given
  std::string body;
  // Holds the status line and headers back this long (other requests are served meanwhile).
  std::chrono::milliseconds delay{0};
  // Sends status and headers, then holds the body back this long (chunked encoding).
  std::chrono::milliseconds body_delay{0};
};

// Runs on the origin's thread; must not block for long, every request waits on it.
using Handler = std::function<Response(const Request&)>;

// The folder holding <host>/ page folders and default/, from the source tree.
std::filesystem::path default_pages_dir();

// MIME type served for a file name: by extension; a name without one is an HTML page.
std::string mime_type_for(const std::filesystem::path& file);

struct Options {
  std::uint16_t https_port = 443;          // 0: any free port
  std::optional<std::uint16_t> http_port;  // plain HTTP as well when set (0: any free port)
  std::filesystem::path pages = default_pages_dir();
  std::filesystem::path cert_file;  // empty: $KESTA_TEST_CERT
  std::filesystem::path key_file;   // empty: $KESTA_TEST_KEY
  // Told of every request once it is answered, on the origin's thread.
  std::function<void(const Request&, unsigned status)> on_request;
};

class Origin {
 public:
  Origin();
  ~Origin();  // stops and joins the thread
  Origin(const Origin&) = delete;
  Origin& operator=(const Origin&) = delete;

  std::expected<void, std::string> start(std::uint16_t https_port = 443);
  std::expected<void, std::string> start(const Options& options);
  void stop();

  // Ports actually listened on (useful with port 0); 0 when not listening.
  std::uint16_t https_port() const;
  std::uint16_t http_port() const;

  // Answers an exact path (query ignored) for every method; `host` empty: any host. A
  // host-specific route wins over an any-host one; a later route replaces an earlier one
  // for the same host and path. Routes win over files. Callable before or after start().
  void route(std::string path, Handler handler, std::string host = {});

  // Everything received so far, oldest first; safe from any thread.
  std::vector<Request> requests() const;
  void clear_requests();
  // Waits until a received request matches (earlier ones count too).
  std::optional<Request> wait_for_request(const std::function<bool(const Request&)>& match,
                                          std::chrono::milliseconds timeout);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace test_origin
