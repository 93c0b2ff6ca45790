#include "main/close_to_tray.h"

#include <thread>

#include "main/threads.h"

namespace tolvenar {

namespace {

// Shows a hidden main window minimized, as the program's own doing.
void minimize_for_want_of_icon(const AppHandle& app, const std::string& label) {
  {
    std::lock_guard lock(app->tray_presence.mutex);
    app->tray_presence.value.minimized_by_program = true;
  }
  app->host.minimize(label);
}

// Shows the main window minimized when it is hidden, so that the program can be found.
void show_hidden_main_minimized(const AppHandle& app) {
  const std::string label(MAIN_WINDOW);
  if (app->host.window_exists(label) && !app->host.is_visible(label))
    minimize_for_want_of_icon(app, label);
}

}  // namespace

void on_window_event(const AppHandle& app, const std::string& label, host::WindowEvent& event) {
  if (label != MAIN_WINDOW) return;
  if (event.kind == host::WindowEventKind::Restored) {
    forget_own_minimize(app);
    return;
  }
  if (event.kind != host::WindowEventKind::CloseRequested) return;
  event.prevent_close = true;
  if (!app->host.tray_icon_shown()) {
    // Hidden, it could be found again only by launching it a second time. The hint stays
    // unshown until there is an icon it can speak of.
    minimize_for_want_of_icon(app, label);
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
  bool grace_over = false;
  bool take_back = false;
  {
    std::lock_guard lock(app->tray_presence.mutex);
    TrayPresence& presence = app->tray_presence.value;
    grace_over = presence.grace_over;
    take_back = shown && presence.minimized_by_program;
    if (take_back) presence.minimized_by_program = false;
  }
  app->host.show_tray_menu_in_window(label, !shown);
  if (take_back) {
    // Where it would have been had the icon been there all along: in the tray, no hint.
    app->host.hide(label);
  } else if (!shown && grace_over) {
    show_hidden_main_minimized(app);
  }
}

void end_tray_grace(const AppHandle& app) {
  {
    std::lock_guard lock(app->tray_presence.mutex);
    app->tray_presence.value.grace_over = true;
  }
  if (!app->host.tray_icon_shown()) show_hidden_main_minimized(app);
}

void start_tray_grace(const AppHandle& app) {
  spawn_thread([app] {
    std::this_thread::sleep_for(TRAY_GRACE);
    app->host.post([app] { end_tray_grace(app); });
  });
}

void forget_own_minimize(const AppHandle& app) {
  std::lock_guard lock(app->tray_presence.mutex);
  app->tray_presence.value.minimized_by_program = false;
}

}  // namespace tolvenar
