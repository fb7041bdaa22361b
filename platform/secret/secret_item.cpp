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
  std::string text = error != nullptr && error->message != nullptr ? error->message : "Secret Service failure";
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

constexpr const char* kServiceName = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";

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
                                          const std::vector<Attribute>& lookup) {
  GHashTable* table = attribute_table(lookup);
  GError* error = nullptr;
  GList* items = secret_service_search_sync(service, schema, table, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(table);
  if (error != nullptr) {
    g_list_free_full(items, g_object_unref);
    return std::unexpected(take_message(error));
  }
  return items;
}

// Opens the service's session if it has none, and refuses one that would carry secrets
// in the clear: libsecret falls back to a plain session when the service offers no
// encryption.
std::expected<void, std::string> encrypted_session(SecretService* service) {
  GError* error = nullptr;
  if (!secret_service_ensure_session_sync(service, nullptr, &error)) return std::unexpected(take_message(error));
  const char* algorithms = secret_service_get_session_algorithms(service);
  if (algorithms == nullptr || g_strcmp0(algorithms, "plain") == 0) return std::unexpected(std::string(kPlainSession));
  return {};
}

}  // namespace

Item::Item(GDBusConnection* bus, void* schema, ItemAddress address)
    : bus_(bus), schema_(schema), address_(std::move(address)) {}

Item::Item(Item&& other) noexcept
    : bus_(std::exchange(other.bus_, nullptr)),
      service_(std::exchange(other.service_, nullptr)),
      schema_(std::exchange(other.schema_, nullptr)),
      address_(std::move(other.address_)) {}

Item& Item::operator=(Item&& other) noexcept {
  if (this != &other) {
    std::swap(bus_, other.bus_);
    std::swap(service_, other.service_);
    std::swap(schema_, other.schema_);
    address_ = std::move(other.address_);
  }
  return *this;  // `other` releases what this held
}

Item::~Item() {
  if (schema_ != nullptr) secret_schema_unref(static_cast<SecretSchema*>(schema_));
  if (service_ != nullptr) g_object_unref(service_);
  if (bus_ != nullptr) g_object_unref(bus_);
}

void connect_ahead() {
  // GDBus keeps one session-bus connection per process; a later open_item waits for this
  // one to finish connecting instead of starting another.
  if (session_bus_present()) g_bus_get(G_BUS_TYPE_SESSION, nullptr, nullptr, nullptr);
}

std::expected<Item, std::string> open_item(const ItemAddress& address) {
  if (!session_bus_present()) return std::unexpected(std::string(kNoSessionBus));

  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return std::unexpected(take_message(error));

  GHashTable* names = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
  for (const auto* list : {&address.lookup, &address.extra})
    for (const Attribute& a : *list)
      g_hash_table_replace(names, g_strdup(a.name.c_str()), GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
  // DONT_MATCH_NAME: the schema name is not a lookup attribute, so items that other
  // clients wrote under their own schema are found as well.
  SecretSchema* schema = secret_schema_newv(address.schema_name.c_str(), SECRET_SCHEMA_DONT_MATCH_NAME, names);
  g_hash_table_unref(names);
  return Item(bus, schema, address);
}

std::expected<bool, std::string> Item::exists() const {
  // The service's own search, straight on the bus: no client-side service object and no
  // session are needed to learn that nothing matches, which is what most starts find.
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  for (const Attribute& a : address_.lookup)
    g_variant_builder_add(&attributes, "{ss}", a.name.c_str(), a.value.c_str());
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus_, kServiceName, kServicePath, kServiceInterface, "SearchItems",
                                                g_variant_new("(a{ss})", &attributes), G_VARIANT_TYPE("(aoao)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) {
    g_dbus_error_strip_remote_error(error);
    return std::unexpected(take_message(error));
  }
  GVariant* unlocked = g_variant_get_child_value(reply, 0);
  GVariant* locked = g_variant_get_child_value(reply, 1);
  const bool any = g_variant_n_children(unlocked) > 0 || g_variant_n_children(locked) > 0;
  g_variant_unref(unlocked);
  g_variant_unref(locked);
  g_variant_unref(reply);
  return any;
}

std::expected<SecretService*, std::string> Item::service() const {
  if (service_ != nullptr) return service_;
  GError* error = nullptr;
  // The process-wide service; libsecret keeps it once it has been set up. No session
  // yet: the key exchange is paid only by an operation that moves a secret.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (service == nullptr) return std::unexpected(take_message(error));
  service_ = service;
  return service_;
}

std::expected<GList*, std::string> Item::find_items(SecretService*& service) const {
  auto found = this->service();
  if (!found) return std::unexpected(found.error());
  service = *found;
  return search(service, static_cast<const SecretSchema*>(schema_), address_.lookup);
}

std::expected<std::optional<std::string>, std::string> Item::read_text() const {
  auto any = exists();
  if (!any) return std::unexpected(any.error());
  if (!*any) return std::optional<std::string>{};
  SecretService* service = nullptr;
  auto found = find_items(service);
  if (!found) return std::unexpected(found.error());
  ItemList list{*found};
  if (list.items == nullptr) return std::optional<std::string>{};  // deleted in between
  if (auto session = encrypted_session(service); !session) return std::unexpected(session.error());

  for (GList* l = list.items; l != nullptr; l = l->next) {
    auto* item = SECRET_ITEM(l->data);
    if (secret_item_get_locked(item)) continue;
    SecretValue* value = secret_item_get_secret(item);
    if (value == nullptr) {
      GError* error = nullptr;
      if (!secret_item_load_secret_sync(item, nullptr, &error)) return std::unexpected(take_message(error));
      value = secret_item_get_secret(item);
      if (value == nullptr) return std::unexpected(std::string(kNotText));
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<std::string> text;
    if (bytes != nullptr && base::is_valid_utf8(std::string_view(bytes, length))) text.emplace(bytes, length);
    secret_value_unref(value);
    if (!text) return std::unexpected(std::string(kNotText));
    return text;
  }
  return std::unexpected(std::string(kItemLocked));
}

std::expected<void, std::string> Item::write_text(std::string_view text) const {
  SecretService* service = nullptr;
  auto found = find_items(service);
  if (!found) return std::unexpected(found.error());
  ItemList list{*found};
  if (auto session = encrypted_session(service); !session) return std::unexpected(session.error());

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
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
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
  SecretItem* item = secret_item_create_sync(collection, static_cast<const SecretSchema*>(schema_), table,
                                             address_.label.c_str(), value, SECRET_ITEM_CREATE_NONE, nullptr, &error);
  g_hash_table_unref(table);
  g_object_unref(collection);
  secret_value_unref(value);
  if (item == nullptr) return std::unexpected(take_message(error));
  g_object_unref(item);
  return {};
}

std::expected<void, std::string> Item::remove() const {
  auto any = exists();
  if (!any) return std::unexpected(any.error());
  if (!*any) return {};
  SecretService* service = nullptr;
  auto found = find_items(service);
  if (!found) return std::unexpected(found.error());
  ItemList list{*found};
  // Like reading and writing: an existing item is only dealt with over an encrypted session.
  if (list.items != nullptr) {
    if (auto session = encrypted_session(service); !session) return std::unexpected(session.error());
  }
  for (GList* l = list.items; l != nullptr; l = l->next)
    if (secret_item_get_locked(SECRET_ITEM(l->data))) return std::unexpected(std::string(kItemLocked));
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
