// The shared record's item in the desktop secret store. Items are found by the
// attributes service, username and target ("default") only, so every shell of the
// ecosystem finds the same item. No handle outlives one operation, and nothing of a
// token is ever logged.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret/secret_item.h"
#include "signin/src/shared_record.h"
#include "signin/src/signin_context.h"

namespace signin {

inline constexpr std::string_view kSecretUser = "shared";
inline constexpr std::string_view kSecretTarget = "default";
// Written with new items to name the client that wrote them; not used to find items.
inline constexpr std::string_view kSecretApplication = "kesta-desktop-signin";

// Starts connecting to the secret store's bus in the background, so that the first
// operation later finds the connection made.
void connect_secret_store_ahead();

// The item addressed by the context's service and user names, or the store's error.
std::expected<platform::secret::Item, std::string> open_secret_entry(const SigninContext& context);

std::expected<void, std::string> store_secret(const SigninContext& context, std::string_view text);

// A missing item is success.
std::expected<void, std::string> delete_secret(const SigninContext& context);

// The stored record; none when there is no item or its text is not a usable record;
// the store's error text when the store fails.
std::expected<std::optional<SharedRecord>, std::string> read_shared_record(const SigninContext& context);

}  // namespace signin
