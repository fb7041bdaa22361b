/*
 * Turns a context into the address of one secret-store item and writes, deletes or reads that
 * item's text. Each of the three operations opens the item anew through open_secret_entry and
 * passes an open error on unchanged, so they share no state.
 */
#include "signin/src/secret_entry.h"

namespace signin {

void connect_secret_store_ahead() { platform::secret::connect_ahead(); }

std::expected<platform::secret::Item, std::string> open_secret_entry(const SigninContext& context) {
  platform::secret::ItemAddress address;
  address.schema_name = context.service;
  address.lookup = {{"service", context.service}, {"username", context.user}, {"target", std::string(kSecretTarget)}};
  address.extra = {{"application", std::string(kSecretApplication)}};
  address.label = "Password for '" + context.user + "' on '" + context.service + "' (target " +
                  std::string(kSecretTarget) + ", " + std::string(kSecretApplication) + ")";
  return platform::secret::open_item(address);
}

std::expected<void, std::string> store_secret(const SigninContext& context, std::string_view text) {
  auto entry = open_secret_entry(context);
  if (!entry) return std::unexpected(entry.error());
  return entry->write_text(text);
}

std::expected<void, std::string> delete_secret(const SigninContext& context) {
  auto entry = open_secret_entry(context);
  if (!entry) return std::unexpected(entry.error());
  return entry->remove();
}

std::expected<std::optional<SharedRecord>, std::string> read_shared_record(const SigninContext& context) {
  auto entry = open_secret_entry(context);
  if (!entry) return std::unexpected(entry.error());
  auto text = entry->read_text();
  if (!text) return std::unexpected(text.error());
  // The outer expected is for store failures, the inner optional for absence: no stored text is a
  // success without a record.
  if (!*text) return std::optional<SharedRecord>{};
  // Unusable text also ends as an empty optional, so a caller cannot tell it from a missing item.
  return parse_shared_record(**text);
}

}  // namespace signin
