// Closing the main window hides it to the tray, or minimizes it where no panel shows the
// tray icon.
#pragma once

#include <string>

#include "app/app.h"
#include "app/notify.h"
#include "host/host.h"

namespace tolvenar {

// The application-wide window-event handler: a close request of window "main" is turned
// into hiding it while a panel shows the tray icon (the first time ever with the tray hint),
// and into minimizing it while none does, as programs without a tray icon do.
void on_window_event(const AppHandle& app, const std::string& label, host::WindowEvent& event);

// Told whether a panel shows the tray icon: once that is known, then at every change. While
// none does, the tray's menu is offered from the main window, and a hidden main window is
// shown minimized so that the running program can be seen and found; when one does again,
// the menu leaves the window.
void on_tray_icon_shown(const AppHandle& app, bool shown);

}  // namespace tolvenar
