#include "main/close_to_tray.h"

namespace tolvenar {

void on_window_event(const AppHandle& app, const std::string& label, host::WindowEvent& event) {
  if (event.kind != host::WindowEventKind::CloseRequested || label != MAIN_WINDOW) return;
  event.prevent_close = true;
  if (!app->host.tray_icon_shown()) {
    // Hidden, it could be found again only by launching it a second time. The hint stays
    // unshown until there is an icon it can speak of.
    app->host.minimize(label);
    return;
  }
  app->host.hide(label);
  const bool shown_before = update_saved(app->store, [](Saved& saved) {
    const bool before = saved.trayHintShown;
    saved.trayHintShown = true;
    return before;
  });
  if (!shown_before)
    notify(app, "Tolvenar is still running",
           "It's in the tray, so you'll hear about new patches. Right-click the icon to quit.");
}

void on_tray_icon_shown(const AppHandle& app, bool shown) {
  const std::string label(MAIN_WINDOW);
  app->host.show_tray_menu_in_window(label, !shown);
  if (!shown && app->host.window_exists(label) && !app->host.is_visible(label))
    app->host.minimize(label);
}

}  // namespace tolvenar
