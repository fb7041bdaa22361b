// One secret text in the freedesktop Secret Service, addressed by a set of attributes.
//
// Items are found by their lookup attributes only, so items written by other clients
// with other schema names or extra attributes are found too. Finding items needs no
// session; an operation on an existing item, and every write, first opens an encrypted
// session (refusing a plain one), so secrets only ever travel encrypted. No operation ever asks the user to unlock
// anything: a locked item or collection is reported as an error, so a call never waits on a prompt. Nothing of a secret
// appears in an error text.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _SecretService SecretService;
typedef struct _GList GList;
typedef struct _GDBusConnection GDBusConnection;

namespace platform::secret {

struct Attribute {
  std::string name;
  std::string value;
};

struct ItemAddress {
  std::string schema_name;        // recorded with new items; plays no part in finding
  std::vector<Attribute> lookup;  // items are found by these, and only these
  std::vector<Attribute> extra;   // written on new items; play no part in finding
  std::string label;              // display text of new items
};

// Texts of the failures this client finds itself; the store's own are passed on as given.
inline constexpr std::string_view kNoSessionBus = "No D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is not set";
inline constexpr std::string_view kPlainSession = "The Secret Service offered no encrypted session";
inline constexpr std::string_view kItemLocked = "The secret item is locked";
inline constexpr std::string_view kCollectionLocked = "Cannot create an item in a locked collection";
inline constexpr std::string_view kNoDefaultCollection = "The Secret Service has no default collection";
inline constexpr std::string_view kNotText = "The secret is not valid UTF-8 text";

// A handle on the item at one address, holding the process-wide Secret Service
// connection. Copying is not allowed; moving is.
class Item {
 public:
  Item(Item&& other) noexcept;
  Item& operator=(Item&& other) noexcept;
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  ~Item();

  // The secret text, or none when no item matches.
  std::expected<std::optional<std::string>, std::string> read_text() const;
  // Replaces the secret of every matching item, or creates the item in the default
  // collection when none matches.
  std::expected<void, std::string> write_text(std::string_view text) const;
  // Deletes every matching item; no matching item is success.
  std::expected<void, std::string> remove() const;

 private:
  friend std::expected<Item, std::string> open_item(const ItemAddress& address);
  Item(GDBusConnection* bus, void* schema, ItemAddress address);
  // Whether any item matches, locked ones included; asks the service alone.
  std::expected<bool, std::string> exists() const;
  // The process-wide service object, set up at the first operation that needs it.
  std::expected<SecretService*, std::string> service() const;
  // The items the client library finds for the lookup attributes, locked ones included
  // (the caller owns the list), with the service they belong to in `service`.
  std::expected<GList*, std::string> find_items(SecretService*& service) const;

  GDBusConnection* bus_ = nullptr;
  mutable SecretService* service_ = nullptr;
  void* schema_ = nullptr;  // a SecretSchema (an anonymous struct in its header)
  ItemAddress address_;
};

// Starts connecting to the session bus in the background, when there is one, so that a
// later open_item finds the connection made. Never starts a bus, never blocks.
void connect_ahead();

// Connects to the session bus (once per process) and answers a handle on the item at
// `address`; the Secret Service itself is first asked by the handle's operations.
// Refuses to start a bus of its own: without DBUS_SESSION_BUS_ADDRESS, or a bus socket
// in XDG_RUNTIME_DIR, it fails at once.
std::expected<Item, std::string> open_item(const ItemAddress& address);

}  // namespace platform::secret
