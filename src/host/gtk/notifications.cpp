#include "host/gtk/notifications.h"

#include <gio/gio.h>

namespace tolvenar::host::gtk {
namespace {

constexpr const char* kAppName = "Tolvenar";
constexpr int kNotifyTimeoutMs = 3000;

struct Pending {
  std::string title;
  std::string body;
};

void on_notified(GObject* source, GAsyncResult* result, gpointer) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GDBusConnection* connection = g_bus_get_finish(result, nullptr);
  if (connection != nullptr) {
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE_STRING_ARRAY);
    g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
    g_dbus_connection_call(
        connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", kAppName, 0u, "", pending->title.c_str(),
                      pending->body.c_str(), &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr, on_notified,
        nullptr);
    g_object_unref(connection);
  }
  delete pending;
}

// Runs on the main context; the replies come back there too.
gboolean start(gpointer data) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, data);
  return G_SOURCE_REMOVE;
}

}  // namespace

void send_notification(const std::string& title, const std::string& body) {
  // The main context runs the call in place when this thread owns it, else on its next turn.
  g_main_context_invoke(nullptr, start, new Pending{title, body});
}

}  // namespace tolvenar::host::gtk
