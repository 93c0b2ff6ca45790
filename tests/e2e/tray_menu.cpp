// The tray menu as the desktop's panel sees it: the program's menu service read and clicked
// over the bus.
#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "desktop.h"

namespace tolvenar::e2e {

namespace {

// A menu entry as the tray's menu service describes it.
struct MenuEntry {
  gint32 id = 0;
  std::optional<gint32> toggle_state;  // check entries only
};

// The first menu entry whose label (underscores removed) is `label`.
std::optional<MenuEntry> find_entry(GVariant* entry, const std::string& label) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(entry, "(i@a{sv}@av)", &id, &props, &children);
  std::optional<MenuEntry> found;
  const char* text = nullptr;
  if (g_variant_lookup(props, "label", "&s", &text)) {
    std::string plain;
    for (const char* c = text; *c; ++c)
      if (*c != '_') plain += *c;
    std::string wanted;
    for (char c : label)
      if (c != '_') wanted += c;
    if (plain == wanted) {
      found = MenuEntry{id, std::nullopt};
      gint32 state = 0;
      if (g_variant_lookup(props, "toggle-state", "i", &state)) found->toggle_state = state;
    }
  }
  for (gsize i = 0; !found && i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    found = find_entry(child, label);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return found;
}

// Calls a method of the tray menu of the service `tray` and iterates the main loop until the
// answer comes, so that the desktop's own services answer the program meanwhile (it may
// notify while it has yet to answer); the answer, null on an error.
GVariant* call_menu(GDBusConnection* connection, const std::string& tray, const char* method,
                    GVariant* parameters) {
  struct Outcome {
    bool done = false;
    GVariant* reply = nullptr;
  } outcome;
  g_dbus_connection_call(
      connection, tray.c_str(), "/MenuBar", "com.canonical.dbusmenu", method, parameters, nullptr,
      G_DBUS_CALL_FLAGS_NONE, BOUND_MS, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        out->done = true;
      },
      &outcome);
  // The call's own time-out (the test bound) ends it, and its callback always comes.
  while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
  return outcome.reply;
}

// The tray menu's entry with this label, read from the service `tray`; none when the
// service does not answer or has no such entry.
std::optional<MenuEntry> read_entry(GDBusConnection* connection, const std::string& tray,
                                    const std::string& label) {
  GVariant* layout = call_menu(connection, tray, "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!layout) return std::nullopt;
  GVariant* root = g_variant_get_child_value(layout, 1);
  auto entry = find_entry(root, label);
  g_variant_unref(root);
  g_variant_unref(layout);
  return entry;
}

// The tray menu's entry with this label, once a tray has registered and its menu answers with
// it. `tray` is the desktop's record of the tray, which a registration updates meanwhile: the
// tray may belong to an instance that has ended, and the next one registers anew.
std::optional<MenuEntry> wait_for_entry(GDBusConnection* connection, const std::string& tray,
                                        const std::string& label) {
  std::optional<MenuEntry> entry;
  spin_until([&] {
    if (!tray.empty()) entry = read_entry(connection, tray, label);
    return entry.has_value();
  });
  return entry;
}

}  // namespace

bool Desktop::click_menu(const std::string& label) {
  const auto entry = wait_for_entry(connection_, tray_service_, label);
  if (!entry) return false;
  GVariant* reply =
      call_menu(connection_, tray_service_, "Event",
                g_variant_new("(isvu)", entry->id, "clicked", g_variant_new_int32(0), 0u));
  if (reply) g_variant_unref(reply);
  return reply != nullptr;
}

std::optional<bool> Desktop::menu_checked(const std::string& label) {
  const auto entry = wait_for_entry(connection_, tray_service_, label);
  if (!entry || !entry->toggle_state) return std::nullopt;
  return *entry->toggle_state == 1;
}

}  // namespace tolvenar::e2e
