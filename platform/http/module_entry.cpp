// The TLS module's entry point: the table of what it offers.
#include "platform/http/module.h"

namespace platform::http::module {

std::expected<std::unique_ptr<Session>, Failure> new_curl_session();
std::expected<void, SignatureFailure> check_signature(std::span<const std::uint8_t> content,
                                                      std::span<const std::uint8_t> signature,
                                                      std::string_view public_key_pem);

}  // namespace platform::http::module

// C linkage keeps the symbol name unmangled, as the loader looks it up by that exact string;
// default visibility keeps it exported even if the build hides symbols.
extern "C" __attribute__((visibility("default"))) const platform::http::module::Api* platform_tls_module_api() {
  // Static, so the pointer handed out stays valid after the call returns.
  static const platform::http::module::Api api{
      .new_session = platform::http::module::new_curl_session,
      .verify_signature = platform::http::module::check_signature,
  };
  return &api;
}
