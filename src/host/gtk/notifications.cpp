#include "host/gtk/notifications.h"

#include <gio/gio.h>

#include <deque>
#include <memory>

#include "config/identity.h"
#include "host/gtk/dbus_marshal.h"

namespace tolvenar::host::gtk {
namespace {

constexpr const char* kAppName = "Tolvenar";
constexpr int kNotifyTimeoutMs = 3000;

struct Pending {
  std::string title;
  std::string body;
};

// The text as notification services read it: services take markup in what they show, so
// "&", "<" and ">" are written as entities. Apostrophes and quotes stay as they are (they
// mean nothing in text, and some services do not read their numeric entities, which
// g_markup_escape_text would write).
std::string notification_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void on_notified(GObject* source, GAsyncResult* result, gpointer) {
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
}

// Notices waiting for the session bus, oldest first; the main context's alone. One request for
// the bus serves all of them, so they reach the service in the order they were sent.
std::deque<Pending>& waiting() {
  static auto* queue = new std::deque<Pending>();
  return *queue;
}

void send(GDBusConnection* connection, const Pending& pending) {
  const std::string app_id(APP_IDENTIFIER);
  const std::string title = notification_text(pending.title);
  const std::string body = notification_text(pending.body);
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE_STRING_ARRAY);
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  // The desktop entry named after the app id tells the service which program speaks.
  dbus::add_entry(&hints, "desktop-entry", g_variant_new_string(app_id.c_str()));
  g_dbus_connection_call(connection, "org.freedesktop.Notifications",
                         "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                         "Notify",
                         g_variant_new("(susssasa{sv}i)", kAppName, 0u, app_id.c_str(),
                                       title.c_str(), body.c_str(), &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr,
                         on_notified, nullptr);
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
  g_autoptr(GDBusConnection) connection = g_bus_get_finish(result, nullptr);
  std::deque<Pending> pending;
  pending.swap(waiting());
  if (!connection) return;
  for (const Pending& notice : pending) send(connection, notice);
}

// Runs on the main context; the replies come back there too.
gboolean start(gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  const bool asked = !waiting().empty();
  waiting().push_back(std::move(*pending));
  if (!asked) g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

void send_notification(const std::string& title, const std::string& body) {
  // The main context runs the call in place when this thread owns it, else on its next turn.
  g_main_context_invoke(nullptr, start, new Pending{title, body});
}

}  // namespace tolvenar::host::gtk
