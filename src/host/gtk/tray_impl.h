// Internal to the tray: the state the StatusNotifierItem (tray.cpp) and its exported menu
// (tray_menu.cpp) share.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/gtk/tray.h"

namespace tolvenar::host::gtk {

// One entry of the exported menu; its dbusmenu id is its index. Entry 0 is the root.
struct Node {
  MenuEntry::Kind kind = MenuEntry::Kind::Item;
  std::string key;    // the program's id of the entry
  std::string text;   // as the program gave it
  std::string label;  // dbusmenu label: underscores doubled, as the text has no mnemonic
  bool enabled = true;
  bool checked = false;
  std::vector<std::int32_t> children;
};

struct Tray::Impl {
  // Fixed at creation.
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* introspection = nullptr;
  std::string name;
  std::string item_id;
  std::string icon_name;  // empty when the icon theme lacks the item's id
  std::string tooltip;
  struct Pixmap {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> argb;  // ARGB32 in network byte order
  };
  std::vector<Pixmap> icon_pixmaps;  // the icon, then its larger sizes
  std::function<void(const std::string&)> on_menu;
  std::function<void(TrayIconEvent)> on_icon;
  std::function<void(bool)> on_shown;
  guint item_registration = 0, menu_registration = 0, own_id = 0, watch_id = 0;
  guint watcher_signals = 0, watcher_properties = 0;
  bool name_acquired = false;  // main context only
  bool watcher_present = false;
  // Whether a panel shows the icon: the watcher's answer to IsStatusNotifierHostRegistered
  // (main context only), what was last told (`shown`, read from any thread; taken as shown
  // until the first answer), and the query under way (cancelled by a newer one and at
  // destruction).
  bool host_registered = false;
  bool shown_told = false;
  std::atomic<bool> shown{true};
  GCancellable* host_query = nullptr;

  // The menu: its structure never changes; the check marks are guarded by `mutex`.
  mutable std::mutex mutex;
  std::vector<Node> nodes;
  std::uint32_t revision = 1;

  ~Impl();
  void build_menu(const std::vector<MenuEntry>& entries);
  std::int32_t add(const MenuEntry& entry);
  GVariant* properties(std::int32_t id, GVariant* names) const;  // caller holds mutex
  GVariant* layout(std::int32_t id, int depth, GVariant* names) const;
  bool click(std::int32_t id, std::string& deliver, GVariant*& changed);
  void emit_changed(GVariant* changed);
  void register_with_watcher();
  // Asks the watcher whether a host is registered; the answer updates `shown`.
  void query_host();
  void update_shown();
  // A click on entry `id` from a menu shown in a window: as a panel's click.
  void activate(std::int32_t id);
  GtkWidget* window_menu(std::int32_t parent);  // caller holds mutex
  GVariant* item_property(const char* property) const;
  GVariant* menu_property(const char* property) const;
};

// The com.canonical.dbusmenu interface of the menu object.
extern const GDBusInterfaceVTable kMenuVTable;

}  // namespace tolvenar::host::gtk
