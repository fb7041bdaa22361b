// What the TLS module gives the client and the signature check. Everything that needs
// libcurl or the TLS library (OpenSSL) is in that module, a shared object of our own that
// is loaded the first time a request or a check is made: a run that makes neither never
// maps libcurl, libssl, libcrypto and what they pull in. The fronts (http_client.cpp,
// signature.cpp) and the module are built together, so they share these C++ types.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http_client.h"
#include "platform/http/signature.h"

namespace platform::http::module {

// A transfer whose status and headers have arrived.
class Transfer {
 public:
  virtual ~Transfer() = default;
  virtual long status() const = 0;
  // The headers of the final header block, in order.
  virtual const std::vector<Header>& headers() const = 0;
  // Reads the whole body within `timeout`, counted from this call; then the transfer is
  // closed.
  virtual std::expected<std::string, Failure> read_body(std::chrono::milliseconds timeout) = 0;
};

// One client's transfers and connection cache.
class Session {
 public:
  virtual ~Session() = default;
  // Sends a request already checked by the front (method, header names and values).
  virtual std::expected<std::unique_ptr<Transfer>, Failure> send(const Request& request, const Settings& settings,
                                                                 std::chrono::steady_clock::time_point start) = 0;
};

struct Api {
  // A new session, or the failure that libcurl could not be set up with.
  std::expected<std::unique_ptr<Session>, Failure> (*new_session)();
  std::expected<void, SignatureFailure> (*verify_signature)(std::span<const std::uint8_t> content,
                                                            std::span<const std::uint8_t> signature,
                                                            std::string_view public_key_pem);
};

// The module's table, loaded on the first call (any thread; later calls answer at once),
// or why it could not be loaded. A failure is written once to standard error.
std::expected<const Api*, std::string> load();

}  // namespace platform::http::module

// The module's one entry point.
extern "C" const platform::http::module::Api* platform_tls_module_api();
