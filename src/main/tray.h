// The tray icon and its menu: the program's only settings interface.
#pragma once

#include <string>
#include <vector>

#include "app/app.h"
#include "host/host.h"

namespace tolvenar {

// The check items the menu handler acts on, by menu id. "auto" is held even when the menu
// has no such entry.
struct TrayChecks {
  std::string ov_on = "ov_on";
  std::string ov_smart = "ov_smart";
  std::string companion = "companion";
  std::string ov_left = "ov_left";
  std::string ov_right = "ov_right";
  std::string notes = "notes";
  std::string autostart = "auto";
};

// The menu, top to bottom, with the marks computed from the stored settings now.
std::vector<host::MenuEntry> build_tray_menu(const AppHandle& app);

// Creates the tray icon "Tolvenar" with its menu and handlers. Stops the process with
// "app icon" when the application has no default window icon.
Result<void> build_tray(const AppHandle& app);

// Handles a click on the menu entry `id` (a check item's mark is already flipped).
void on_tray_menu_event(const TrayChecks& checks, const AppHandle& app, const std::string& id);

// A left click shows the main window; every other icon event does nothing.
void on_tray_icon_event(const AppHandle& app, host::TrayIconEvent event);

// Stores the overlay side, marks exactly one of the two side items and moves the overlay.
void set_overlay_side(const std::string& left_id, const std::string& right_id, const AppHandle& app,
                      bool right);

}  // namespace tolvenar
