// The TLS module's signature check, over OpenSSL's EVP interface.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "platform/http/module.h"

namespace platform::http::module {
namespace {

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

SignatureFailure failure(SignatureFailureKind kind) { return {kind, {}}; }

}  // namespace

std::expected<void, SignatureFailure> check_signature(std::span<const std::uint8_t> content,
                                                      std::span<const std::uint8_t> signature,
                                                      std::string_view public_key_pem) {
  // The BIO reads the caller's bytes in place without copying them, so it is freed only after the
  // key has been parsed into an object of its own.
  BIO* bio = BIO_new_mem_buf(public_key_pem.data(), static_cast<int>(public_key_pem.size()));
  if (!bio) return std::unexpected(failure(SignatureFailureKind::BadKey));
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  if (!key) return std::unexpected(failure(SignatureFailureKind::BadKey));

  const int type = EVP_PKEY_get_base_id(key.get());
  // The Ed25519 and Ed448 schemes hash internally, and OpenSSL refuses an explicit digest for
  // them, hence the null.
  const EVP_MD* digest = (type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448) ? nullptr : EVP_sha256();
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, digest, nullptr, key.get()) != 1) {
    return std::unexpected(failure(SignatureFailureKind::BadKey));
  }
  // An empty span may hold a null pointer; this byte gives OpenSSL a real address, and with a
  // length of 0 it is not read.
  static const unsigned char kNothing = 0;
  const unsigned char* bytes = content.empty() ? &kNothing : content.data();
  // Only 1 means a match. Zero and negative results, such as for a malformed signature, both end
  // up as Invalid.
  if (EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), bytes, content.size()) != 1) {
    return std::unexpected(failure(SignatureFailureKind::Invalid));
  }
  return {};
}

}  // namespace platform::http::module
