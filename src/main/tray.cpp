/*
 * Builds the tray menu from the stored settings and the host's state, then creates the tray with a
 * handler that sends each click on to its action by menu id. When a check item is clicked, the
 * handler reads the mark the host has already flipped and stores it through update_saved or the
 * set_* helpers. Some clicks go further and end the overlay's game, close the companion or change
 * sharing. Building the menu also records the share item's id in app->sharing.item, which the
 * "share" click and set_share_choice look up later.
 */
#include "main/tray.h"

#include "companion/companion_window.h"
#include "main/close_to_tray.h"
#include "main/navigation.h"
#include "main/patch_watch.h"
#include "main/setup.h"
#include "main/share_choice.h"
#include "main/threads.h"
#include "overlay/overlay_window.h"

namespace tolvenar {

namespace {

using host::MenuEntry;

MenuEntry item(std::string id, std::string text) {
  MenuEntry entry;
  entry.kind = MenuEntry::Kind::Item;
  entry.id = std::move(id);
  entry.text = std::move(text);
  return entry;
}

// Starts from a plain item and then changes the kind, so id and text are set in one place.
MenuEntry check(std::string id, std::string text, bool checked) {
  MenuEntry entry = item(std::move(id), std::move(text));
  entry.kind = MenuEntry::Kind::Check;
  entry.checked = checked;
  return entry;
}

MenuEntry separator() {
  MenuEntry entry;
  entry.kind = MenuEntry::Kind::Separator;
  return entry;
}

template <typename T>
T read_saved(const AppHandle& app, T Saved::*field) {
  return get_setting(app->store, field);
}

// The mark of a check item after the click, or `fallback` when it cannot be read.
bool mark_of(const AppHandle& app, const std::string& id, bool fallback) {
  // Each check handler gives its own fallback, and so decides what an unreadable mark means.
  return app->host.tray_item_checked(id).value_or(fallback);
}

// Whether the program starts at login; false when that cannot be read.
bool autostart_on(const AppHandle& app) {
  // A failed read counts as off, so both the menu mark and the mark reset after a click show "not
  // starting at login".
  const Result<bool> enabled = app->host.autostart_enabled();
  return enabled.ok() && enabled.value();
}

}  // namespace

std::vector<MenuEntry> build_tray_menu(const AppHandle& app) {
  const bool notifications_off = read_saved(app, &Saved::notificationsOff);
  const bool autostart = autostart_on(app);

  MenuEntry open = item("open", "Open Tolvenar");
  MenuEntry tier = item("tier", "Tier List");
  MenuEntry sim = item("sim", "Simulator");
  MenuEntry patches = item("patches", "Patches");
  MenuEntry pbe = item("pbe", "PBE");
  MenuEntry check_now = item("check", "Check for patch updates");
  MenuEntry notes = check("notes", "Patch notifications", !notifications_off);
  MenuEntry autostart_item = check("auto", "Start at login", autostart);
  MenuEntry quit = item("quit", "Quit Tolvenar");

  const bool overlay_right = read_saved(app, &Saved::overlayRight);
  // This mark comes from overlay_enabled, not straight from the saved overlayOff flag.
  MenuEntry ov_on = check("ov_on", "Show during Mayhem games", overlay::overlay_enabled(app));
  const bool all_game = read_saved(app, &Saved::overlayAllGame);
  // The mark is the inverse of overlayAllGame: saved false shows "only at key moments" as checked.
  MenuEntry ov_smart =
      check("ov_smart", "Only at game start, while dead and at augment picks", !all_game);
  MenuEntry ov_left = check("ov_left", "Left side", !overlay_right);
  MenuEntry ov_right = check("ov_right", "Right side", overlay_right);
  MenuEntry overlay_menu;
  overlay_menu.kind = MenuEntry::Kind::Submenu;
  overlay_menu.text = "In-game overlay";
  overlay_menu.children = {ov_on, ov_smart, separator(), ov_left, ov_right};

  const bool companion_off = read_saved(app, &Saved::companionOff);
  MenuEntry companion =
      check("companion", "Companion window in champ select and after games", !companion_off);

  // Must run while the menu is built: it records the item's id, which the "share" click needs in
  // order to read the mark.
  MenuEntry share = sharing::new_share_check_item(app);

  std::vector<MenuEntry> menu = {open,        separator(), tier,         sim,       patches,
                                 pbe,         separator(), overlay_menu, companion, share,
                                 separator(), check_now,   notes};
  // Without autostart support the "auto" entry is left out, so its click never arrives, even
  // though TrayChecks still holds that id.
  if (autostart_supported()) menu.push_back(autostart_item);
  menu.push_back(separator());
  menu.push_back(quit);
  return menu;
}

Result<void> build_tray(const AppHandle& app) {
  host::TraySettings settings;
  settings.menu = build_tray_menu(app);
  if (!app->icon) stop_process("app icon");
  settings.icon = *app->icon;
  settings.larger_icons = app->larger_icons;
  settings.tooltip = "Tolvenar";
  TrayChecks checks;
  // The closure keeps its own copy of the default ids.
  settings.on_menu = [checks, app](const std::string& id) { on_tray_menu_event(checks, app, id); };
  settings.on_icon = [app](host::TrayIconEvent event) { on_tray_icon_event(app, event); };
  settings.on_shown = [app](bool shown) { on_tray_icon_shown(app, shown); };
  return app->host.create_tray(std::move(settings));
}

void on_tray_menu_event(const TrayChecks& checks, const AppHandle& app, const std::string& id) {
  if (id == "open") {
    show_main_window(app);
  } else if (id == "tier") {
    open_site_page(app, "/tier-list");
  } else if (id == "sim") {
    open_site_page(app, "/simulator");
  } else if (id == "patches") {
    open_site_page(app, "/patches");
  } else if (id == "pbe") {
    open_site_page(app, "/pbe");
  } else if (id == "check") {
    // The check runs on a thread of its own, so the menu click returns at once.
    spawn_thread([app] { check_patch_status_now(app); });
  } else if (id == checks.notes) {
    // An unreadable mark counts as checked, which stores notificationsOff false.
    set_notifications_enabled(app->store, mark_of(app, checks.notes, true));
  } else if (id == checks.autostart) {
    if (mark_of(app, checks.autostart, false)) {
      app->host.enable_autostart();
    } else {
      app->host.disable_autostart();
    }
    // Whether the enable or disable call worked is not checked. Instead the mark is set again from
    // what the host now reports, so a failed change shows the real state.
    app->host.set_tray_item_checked(checks.autostart, autostart_on(app));
  } else if (id == "quit") {
    app->host.quit(0);
  } else if (id == checks.ov_on) {
    const bool on = mark_of(app, checks.ov_on, true);
    set_overlay_enabled(app->store, on);
    // Turning it off also ends the current game's overlay. Turning it on only stores the setting.
    if (!on) overlay::end_game(app);
  } else if (id == checks.ov_smart) {
    const bool smart = mark_of(app, checks.ov_smart, true);
    update_saved(app->store, [&](Saved& saved) { saved.overlayAllGame = !smart; });
  } else if (id == checks.ov_left) {
    set_overlay_side(checks.ov_left, checks.ov_right, app, false);
  } else if (id == checks.ov_right) {
    set_overlay_side(checks.ov_left, checks.ov_right, app, true);
  } else if (id == checks.companion) {
    const bool on = mark_of(app, checks.companion, true);
    set_companion_enabled(app->store, on);
    if (!on) companion::close_companion(app);
  } else if (id == "share") {
    bool mark = false;
    {
      std::lock_guard lock(app->sharing.item_mutex);
      if (app->sharing.item) mark = mark_of(app, *app->sharing.item, false);
    }
    sharing::set_share_choice(app, mark);
  }
}

void on_tray_icon_event(const AppHandle& app, host::TrayIconEvent event) {
  if (event == host::TrayIconEvent::LeftClick) show_main_window(app);
}

void set_overlay_side(const std::string& left_id, const std::string& right_id, const AppHandle& app,
                      bool right) {
  // Both marks are set outright, because the host flips the clicked one. For example, clicking
  // "Left side" while it is checked unmarks it, and the line after this puts it back to marked.
  update_saved(app->store, [&](Saved& saved) { saved.overlayRight = right; });
  app->host.set_tray_item_checked(left_id, !right);
  app->host.set_tray_item_checked(right_id, right);
  overlay::place_overlay(app);
}

}  // namespace tolvenar
