/*
 * Picks the needed members out of parsed replies and copies them into plain strings. The two
 * helpers answer a null pointer for whatever is missing or of the wrong kind, so each reader only
 * tests pointers before it copies.
 */
#include "signin/src/net/sso_replies.h"

namespace signin {
namespace {

using nlohmann::json;

// The pointer leads into the given value and is good only while that value lives unchanged. A
// value that is not an object, such as an array, simply has no members.
const json* member(const json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

const std::string* string_member(const json& value, std::string_view name) {
  const json* m = member(value, name);
  return m != nullptr && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::expected<std::string, SigninFailure> ticket_from_reply(const json& value) {
  const std::string* ticket = string_member(value, "ticket");
  // The size counts bytes, not characters: 15 are refused, 16 pass.
  if (ticket == nullptr || ticket->size() < kMinTicketLength) return std::unexpected(SigninFailure::BadReply);
  return *ticket;
}

std::expected<ClientSession, SigninFailure> client_session_from_reply(const json& value) {
  const json* user = member(value, "user");
  // When user is a string or a number, the inner lookup finds no id and the reply is refused like
  // one without a user.
  const std::string* id = user != nullptr ? string_member(*user, "id") : nullptr;
  if (id == nullptr || id->empty()) return std::unexpected(SigninFailure::BadReply);
  const std::string* token = string_member(value, "token");
  if (token == nullptr) return std::unexpected(SigninFailure::BadReply);
  const std::string* refresh = string_member(value, "refreshToken");
  if (refresh == nullptr) return std::unexpected(SigninFailure::BadReply);
  return ClientSession{*id, *token, *refresh};
}

std::expected<RefreshedTokens, SigninFailure> refreshed_tokens_from_reply(const json& value) {
  const std::string* token = string_member(value, "token");
  const std::string* refresh = string_member(value, "refreshToken");
  if (token == nullptr || refresh == nullptr) return std::unexpected(SigninFailure::BadReply);
  return RefreshedTokens{*token, *refresh};
}

}  // namespace signin
