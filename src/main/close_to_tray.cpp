#include "main/close_to_tray.h"

namespace tolvenar {

void on_window_event(const AppHandle& app, const std::string& label, host::WindowEvent& event) {
  if (event.kind != host::WindowEventKind::CloseRequested || label != MAIN_WINDOW) return;
  event.prevent_close = true;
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

}  // namespace tolvenar
