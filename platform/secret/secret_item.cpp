#include "platform/secret/secret_item.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/base/text.h"

namespace platform::secret {
namespace {

// Frees a GError and answers its message.
std::string take_message(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message
                                                                    : "Secret Service failure";
  if (error != nullptr) g_error_free(error);
  return text;
}

// GDBus starts a bus of its own (through X11) when it finds none, and a fresh bus
// activates a keyring that is still locked, whose unlock prompt then waits for ever.
// Only connect when a session bus is already there: the address in the environment,
// or the per-user bus socket that GDBus looks for next.
bool session_bus_present() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] == '\0') return false;
  std::string socket_path = std::string(runtime) + "/bus";
  struct stat info {};
  return ::stat(socket_path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

GHashTable* attribute_table(const std::vector<Attribute>& attributes) {
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  for (const Attribute& a : attributes)
    g_hash_table_replace(table, g_strdup(a.name.c_str()), g_strdup(a.value.c_str()));
  return table;
}

struct ItemList {
  GList* items = nullptr;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// Every item matching the lookup attributes, locked ones included. Never unlocks.
std::expected<GList*, std::string> search(SecretService* service, const SecretSchema* schema,
                                          const std::vector<Attribute>& lookup,
                                          bool load_secrets) {
  GHashTable* table = attribute_table(lookup);
  int flags = SECRET_SEARCH_ALL;
  if (load_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  GError* error = nullptr;
  GList* items = secret_service_search_sync(service, schema, table,
                                            static_cast<SecretSearchFlags>(flags), nullptr, &error);
  g_hash_table_unref(table);
  if (error != nullptr) {
    g_list_free_full(items, g_object_unref);
    return std::unexpected(take_message(error));
  }
  return items;
}

}  // namespace

Item::Item(SecretService* service, void* schema, ItemAddress address)
    : service_(service), schema_(schema), address_(std::move(address)) {}

Item::Item(Item&& other) noexcept
    : service_(std::exchange(other.service_, nullptr)),
      schema_(std::exchange(other.schema_, nullptr)),
      address_(std::move(other.address_)) {}

Item& Item::operator=(Item&& other) noexcept {
  if (this != &other) {
    std::swap(service_, other.service_);
    std::swap(schema_, other.schema_);
    address_ = std::move(other.address_);
  }
  return *this;  // `other` releases what this held
}

Item::~Item() {
  if (schema_ != nullptr) secret_schema_unref(static_cast<SecretSchema*>(schema_));
  if (service_ != nullptr) g_object_unref(service_);
}

std::expected<Item, std::string> open_item(const ItemAddress& address) {
  if (!session_bus_present()) return std::unexpected(std::string(kNoSessionBus));

  GError* error = nullptr;
  // The process-wide service; libsecret keeps it once it has been set up.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) return std::unexpected(take_message(error));
  const char* algorithms = secret_service_get_session_algorithms(service);
  if (algorithms == nullptr || g_strcmp0(algorithms, "plain") == 0) {
    g_object_unref(service);
    return std::unexpected(std::string(kPlainSession));
  }

  GHashTable* names = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  for (const auto* list : {&address.lookup, &address.extra})
    for (const Attribute& a : *list)
      g_hash_table_replace(names, g_strdup(a.name.c_str()),
                           GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
  // DONT_MATCH_NAME: the schema name is not a lookup attribute, so items that other
  // clients wrote under their own schema are found as well.
  SecretSchema* schema =
      secret_schema_newv(address.schema_name.c_str(), SECRET_SCHEMA_DONT_MATCH_NAME, names);
  g_hash_table_unref(names);
  return Item(service, schema, address);
}

std::expected<std::optional<std::string>, std::string> Item::read_text() const {
  auto* schema = static_cast<const SecretSchema*>(schema_);
  auto found = search(service_, schema, address_.lookup, /*load_secrets=*/true);
  if (!found) return std::unexpected(found.error());
  ItemList list{*found};
  if (list.items == nullptr) return std::optional<std::string>{};

  for (GList* l = list.items; l != nullptr; l = l->next) {
    auto* item = SECRET_ITEM(l->data);
    if (secret_item_get_locked(item)) continue;
    SecretValue* value = secret_item_get_secret(item);
    if (value == nullptr) {
      GError* error = nullptr;
      if (!secret_item_load_secret_sync(item, nullptr, &error))
        return std::unexpected(take_message(error));
      value = secret_item_get_secret(item);
      if (value == nullptr) return std::unexpected(std::string(kNotText));
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<std::string> text;
    if (bytes != nullptr && base::is_valid_utf8(std::string_view(bytes, length)))
      text.emplace(bytes, length);
    secret_value_unref(value);
    if (!text) return std::unexpected(std::string(kNotText));
    return text;
  }
  return std::unexpected(std::string(kItemLocked));
}

std::expected<void, std::string> Item::write_text(std::string_view text) const {
  auto* schema = static_cast<const SecretSchema*>(schema_);
  auto found = search(service_, schema, address_.lookup, /*load_secrets=*/false);
  if (!found) return std::unexpected(found.error());
  ItemList list{*found};

  SecretValue* value = secret_value_new(text.data(), static_cast<gssize>(text.size()), "text/plain");
  std::expected<void, std::string> result;
  if (list.items != nullptr) {
    // Replace the secret in place, so that an item another client created keeps its
    // attributes and place, and every match holds the same text.
    for (GList* l = list.items; l != nullptr; l = l->next) {
      if (secret_item_get_locked(SECRET_ITEM(l->data))) {
        result = std::unexpected(std::string(kItemLocked));
        break;
      }
    }
    for (GList* l = list.items; result && l != nullptr; l = l->next) {
      GError* error = nullptr;
      if (!secret_item_set_secret_sync(SECRET_ITEM(l->data), value, nullptr, &error))
        result = std::unexpected(take_message(error));
    }
    secret_value_unref(value);
    return result;
  }

  GError* error = nullptr;
  SecretCollection* collection = secret_collection_for_alias_sync(
      service_, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  if (collection == nullptr) {
    secret_value_unref(value);
    if (error != nullptr) return std::unexpected(take_message(error));
    return std::unexpected(std::string(kNoDefaultCollection));
  }
  // Checked here because creating in a locked collection makes libsecret prompt.
  if (secret_collection_get_locked(collection)) {
    g_object_unref(collection);
    secret_value_unref(value);
    return std::unexpected(std::string(kCollectionLocked));
  }
  std::vector<Attribute> all = address_.lookup;
  all.insert(all.end(), address_.extra.begin(), address_.extra.end());
  GHashTable* table = attribute_table(all);
  SecretItem* item = secret_item_create_sync(collection, schema, table, address_.label.c_str(),
                                             value, SECRET_ITEM_CREATE_NONE, nullptr, &error);
  g_hash_table_unref(table);
  g_object_unref(collection);
  secret_value_unref(value);
  if (item == nullptr) return std::unexpected(take_message(error));
  g_object_unref(item);
  return {};
}

std::expected<void, std::string> Item::remove() const {
  auto* schema = static_cast<const SecretSchema*>(schema_);
  auto found = search(service_, schema, address_.lookup, /*load_secrets=*/false);
  if (!found) return std::unexpected(found.error());
  ItemList list{*found};
  for (GList* l = list.items; l != nullptr; l = l->next)
    if (secret_item_get_locked(SECRET_ITEM(l->data)))
      return std::unexpected(std::string(kItemLocked));
  for (GList* l = list.items; l != nullptr; l = l->next) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, &error)) {
      // Gone in between (another client deleted it): that is what was asked.
      if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
          g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
          g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT)) {
        g_error_free(error);
        continue;
      }
      return std::unexpected(take_message(error));
    }
  }
  return {};
}

}  // namespace platform::secret
