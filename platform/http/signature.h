// Checks a detached signature over some bytes with a PEM public key (SubjectPublicKeyInfo):
// Ed25519 and Ed448 sign the bytes themselves, every other key kind a SHA-256 digest of
// them. The TLS library that does it is loaded by the first check.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace platform::http {

enum class SignatureFailureKind {
  BadKey,       // the key cannot be read or cannot verify
  Invalid,      // the signature does not match the bytes
  Unavailable,  // the TLS module could not be loaded; `text` says why
};

struct SignatureFailure {
  SignatureFailureKind kind;
  std::string text;
};

std::expected<void, SignatureFailure> verify_signature(std::span<const std::uint8_t> content,
                                                       std::span<const std::uint8_t> signature,
                                                       std::string_view public_key_pem);

}  // namespace platform::http
