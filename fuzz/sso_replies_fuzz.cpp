// The web origin's sign-in replies: a body is read as one JSON text (none with a NUL byte or
// a byte-order mark), and each reader refuses it or gives the members the sign-in goes on
// with, taken from where the reply put them.
#include "fuzz/fuzz_support.h"
#include "signin/src/json_text.h"
#include "signin/src/net/sso_replies.h"

namespace {

const nlohmann::json* string_at(const nlohmann::json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  return it != value.end() && it->is_string() ? &*it : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::text_of(data, size);
  // As the requests read a reply body.
  const auto value = signin::read_json_text(body);
  if (!value) {
    fuzz::check(body.find('\0') != std::string_view::npos ||
                    nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false).is_discarded() ||
                    body.starts_with("\xEF\xBB\xBF"),
                "only a body that is no JSON text is refused", body);
    return 0;
  }
  fuzz::check(body.find('\0') == std::string_view::npos && !body.starts_with("\xEF\xBB\xBF"),
              "a body with a NUL byte or a byte-order mark is refused", body);
  if (const auto ticket = signin::ticket_from_reply(*value)) {
    fuzz::check(ticket->size() >= signin::kMinTicketLength, "a ticket is long enough", body);
    fuzz::check(*ticket == string_at(*value, "ticket")->get<std::string>(), "the ticket is the reply's", body);
  }
  if (const auto session = signin::client_session_from_reply(*value)) {
    fuzz::check(!session->user_id.empty(), "a client session names its user", body);
    fuzz::check(session->token == string_at(*value, "token")->get<std::string>() &&
                    session->refresh_token == string_at(*value, "refreshToken")->get<std::string>(),
                "the client session's tokens are the reply's", body);
  }
  if (const auto tokens = signin::refreshed_tokens_from_reply(*value)) {
    fuzz::check(tokens->token == string_at(*value, "token")->get<std::string>() &&
                    tokens->refresh_token == string_at(*value, "refreshToken")->get<std::string>(),
                "the refreshed tokens are the reply's", body);
  }
  return 0;
}
