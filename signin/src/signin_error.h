// How a sign-in operation failed, and the short lower-case word that pages, logs and
// the command-line mode show for it. The store's and the lock's own error texts are
// never carried: only these words leave the operations.
#pragma once

#include <cstdint>
#include <string_view>

#include "signin/src/net/signin_http_client.h"

namespace signin {

class SigninError {
 public:
  enum class Kind : std::uint8_t {
    Busy,     // the device lock was not taken
    Refused,  // the web origin answered 401 or 403
    NoVault,  // the secret store failed, or the session failed the record checks
    Message,  // one of the fixed words below
  };

  static constexpr SigninError busy() { return {Kind::Busy, "busy"}; }
  static constexpr SigninError refused() { return {Kind::Refused, "refused"}; }
  static constexpr SigninError no_vault() { return {Kind::NoVault, "no-vault"}; }
  // The only texts a Message carries.
  static constexpr SigninError unavailable() { return {Kind::Message, "unavailable"}; }
  static constexpr SigninError bad_reply() { return {Kind::Message, "bad-reply"}; }
  static constexpr SigninError bad_token() { return {Kind::Message, "bad-token"}; }
  static constexpr SigninError bad_ticket() { return {Kind::Message, "bad-ticket"}; }

  constexpr Kind kind() const { return kind_; }
  constexpr std::string_view word() const { return word_; }
  constexpr bool operator==(const SigninError&) const = default;

 private:
  constexpr SigninError(Kind kind, std::string_view word) : kind_(kind), word_(word) {}
  Kind kind_;
  std::string_view word_;
};

// Refused -> Refused, Unreachable -> "unavailable", BadReply -> "bad-reply".
SigninError signin_error_from(SigninFailure failure);

}  // namespace signin
