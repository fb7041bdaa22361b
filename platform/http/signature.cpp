/*
 * Forwards a signature check to the loaded module's table, and reports a module that cannot be
 * loaded as its own failure kind, apart from a bad key or a mismatch.
 */
#include "platform/http/signature.h"

#include "platform/http/module.h"

namespace platform::http {

std::expected<void, SignatureFailure> verify_signature(std::span<const std::uint8_t> content,
                                                       std::span<const std::uint8_t> signature,
                                                       std::string_view public_key_pem) {
  auto api = module::load();
  if (!api) return std::unexpected(SignatureFailure{SignatureFailureKind::Unavailable, api.error()});
  return (*api)->verify_signature(content, signature, public_key_pem);
}

}  // namespace platform::http
