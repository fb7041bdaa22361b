// A Secret Service provider that offers only the unencrypted ("plain") transfer of
// secrets, as an old or hostile provider might: gnome-keyring always offers an
// encrypted one, so this stand-in takes its place on a private session bus.
//
// It owns org.freedesktop.secrets on the session bus, answers OpenSession for "plain"
// only (any other algorithm is NotSupported, which makes a client fall back to plain),
// finds one unlocked item for any search, hands out its secret to whoever asks, and has
// no collections. Every method called is written to standard output, one name a line,
// after the line "ready" once the name is owned.
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kInterface[] = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg type="a{ss}" direction="in"/>
      <arg type="ao" direction="out"/><arg type="ao" direction="out"/>
    </method>
    <method name="GetSecrets">
      <arg type="ao" direction="in"/><arg type="o" direction="in"/>
      <arg type="a{o(oayays)}" direction="out"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="GetSecret">
      <arg type="o" direction="in"/><arg type="(oayays)" direction="out"/>
    </method>
    <property name="Locked" type="b" access="read"/>
    <property name="Attributes" type="a{ss}" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
</node>)xml";

constexpr char kSession[] = "/org/freedesktop/secrets/session/plain";
constexpr char kItem[] = "/org/freedesktop/secrets/collection/login/1";
constexpr char kSecret[] = "a secret sent in the clear";

GVariant* bytes(const char* text) { return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text, strlen(text), 1); }

GVariant* secret() { return g_variant_new("(o@ay@ays)", kSession, bytes(""), bytes(kSecret), "text/plain"); }

GVariant* no_paths() { return g_variant_new_array(G_VARIANT_TYPE_OBJECT_PATH, nullptr, 0); }
GVariant* one_item() {
  GVariant* path = g_variant_new_object_path(kItem);
  return g_variant_new_array(G_VARIANT_TYPE_OBJECT_PATH, &path, 1);
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
  std::printf("%s\n", method);
  std::fflush(stdout);
  if (g_strcmp0(method, "OpenSession") == 0) {
    const gchar* algorithm = nullptr;
    GVariant* input = nullptr;
    g_variant_get(parameters, "(&sv)", &algorithm, &input);
    const bool plain = g_strcmp0(algorithm, "plain") == 0;
    g_variant_unref(input);
    if (!plain) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                 "only plain sessions are offered");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(vo)", g_variant_new_string(""), kSession));
    return;
  }
  if (g_strcmp0(method, "SearchItems") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao@ao)", one_item(), no_paths()));
    return;
  }
  if (g_strcmp0(method, "GetSecret") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@(oayays))", secret()));
    return;
  }
  // GetSecrets
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("a{o(oayays)}"));
  g_variant_builder_add(&all, "{o@(oayays)}", kItem, secret());
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{o(oayays)})", &all));
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                          gpointer) {
  if (g_strcmp0(name, "Collections") == 0) return no_paths();
  if (g_strcmp0(name, "Locked") == 0) return g_variant_new_boolean(FALSE);
  if (g_strcmp0(name, "Attributes") == 0) return g_variant_new_array(G_VARIANT_TYPE("{ss}"), nullptr, 0);
  if (g_strcmp0(name, "Label") == 0) return g_variant_new_string("item");
  return g_variant_new_uint64(0);  // Created, Modified
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "plain_secret_service: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, &error);
  if (node == nullptr) {
    std::fprintf(stderr, "plain_secret_service: %s\n", error->message);
    return 1;
  }
  static const GDBusInterfaceVTable kVTable = {on_call, on_get_property, nullptr, {}};
  if (g_dbus_connection_register_object(bus, "/org/freedesktop/secrets", node->interfaces[0], &kVTable, nullptr,
                                        nullptr, &error) == 0 ||
      g_dbus_connection_register_object(bus, kItem, node->interfaces[1], &kVTable, nullptr, nullptr, &error) == 0) {
    std::fprintf(stderr, "plain_secret_service: %s\n", error->message);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer) {
        std::printf("ready\n");
        std::fflush(stdout);
      },
      [](GDBusConnection*, const gchar*, gpointer) {
        std::fprintf(stderr, "plain_secret_service: the name is owned by another\n");
        std::_Exit(1);
      },
      nullptr, nullptr);
  g_main_loop_run(loop);
  return 0;
}
