// Closing the main window hides it to the tray, or minimizes it where no panel shows the
// tray icon; the main window follows panels that come late or come back.
#pragma once

#include <chrono>
#include <string>

#include "app/app.h"
#include "app/notify.h"
#include "host/host.h"

namespace tolvenar {

// How long after start-up a panel has to show the tray icon before a hidden main window is
// shown minimized for want of one. At login the autostarted program and the panels start
// together, and a panel puts up its tray (KDE's panel registers its host with the session's
// watcher once it is drawn, XFCE's panel starts the watcher beside the autostart entries) a
// few seconds later, longer on a loaded machine; a desktop without any tray still shows the
// program in its task bar soon after it starts.
inline constexpr std::chrono::seconds TRAY_GRACE{10};

// The application-wide window-event handler: a close request of window "main" is turned
// into hiding it while a panel shows the tray icon (the first time ever with the tray hint),
// and into minimizing it while none does, as programs without a tray icon do. The main
// window's coming back from the task bar is noted: a window the user brought back stays.
void on_window_event(const AppHandle& app, const std::string& label, host::WindowEvent& event);

// Told whether a panel shows the tray icon: once that is known, then at every change. While
// none does, the tray's menu is offered from the main window, and (once the start-up grace
// is over) a hidden main window is shown minimized so that the running program can be seen
// and found. When one does again, the menu leaves the window, and a main window the program
// minimized that nobody has brought back since goes back to the tray.
void on_tray_icon_shown(const AppHandle& app, bool shown);

// The start-up grace is over (`TRAY_GRACE` after start): from now on a hidden main window is
// shown minimized whenever no panel shows the icon. Main thread.
void end_tray_grace(const AppHandle& app);

// Starts the thread that ends the grace on the main thread once `TRAY_GRACE` has passed.
void start_tray_grace(const AppHandle& app);

// The main window was shown on someone's request: it is no longer the program's to take
// back to the tray.
void forget_own_minimize(const AppHandle& app);

}  // namespace tolvenar
