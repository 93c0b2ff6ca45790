// The tray icon: a StatusNotifierItem of our own on the session bus, with its menu
// exported over the com.canonical.dbusmenu interface.
//
// The icon registers with org.kde.StatusNotifierWatcher whenever a watcher is on the bus:
// at creation, and again each time one appears later (a panel restarting, say) or reports a
// new host. Without a watcher nothing blocks and nothing fails; the icon simply is not
// shown yet. The icon counts as shown while a watcher owns its name and says that a host
// (a panel that draws the icons) is registered; the tray follows both as they come and go.
//
// The same menu can also be shown from a window (`new_menu_button`): one set of entries and
// marks, whichever place a click comes from.
//
// Create the tray on the main thread: the bus delivers method calls on the main context
// that is the thread default at creation, so menu and icon events run on the main thread.
// checked and set_checked may be called from any thread.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "config/identity.h"
#include "host/host.h"

namespace tolvenar::host::gtk {

class Tray {
 public:
  Tray();
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Puts the icon and its menu on the session bus. Fails when the settings are unusable
  // (an icon whose pixel buffer does not match its size), when no session bus can be
  // reached, or when the tray already exists. `item_id` is the StatusNotifierItem's Id.
  Result<void> create(TraySettings settings,
                      const std::string& item_id = std::string(APP_IDENTIFIER));

  // The mark of the check item `id`; none when there is no such check item.
  std::optional<bool> checked(const std::string& id) const;
  // Sets the mark of the check item `id`. Never calls the menu handler, so a handler that
  // sets marks cannot loop back into itself.
  Result<void> set_checked(const std::string& id, bool checked);

  // Whether a panel shows the icon now. Any thread. Until the desktop first answers (a few
  // bus round trips after create) the icon is taken as shown, so that the program behaves
  // as with a tray; TraySettings::on_shown is told that first answer and every change.
  bool shown() const;

  // A button that opens the tray's menu below it, for putting over a window's page. Its
  // entries carry the marks of the moment it opens; a click on one acts as a panel's
  // click does. Main thread; null before create. The tray must outlive the button.
  GtkWidget* new_menu_button();

  // The bus name and object paths the item is exported under (empty before create).
  std::string bus_name() const;
  static constexpr const char* kItemPath = "/StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvenar::host::gtk
