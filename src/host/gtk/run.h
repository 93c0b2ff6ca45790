// Runs the application on the Linux desktop host.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"

namespace tolvenar::host::gtk {

// Builds the application and runs its event loop on the calling thread, which becomes the
// main thread. In order: single instance (a later launch hands its arguments and working
// folder to the running instance and returns 0 here, having created no window, tray icon
// or file), the X11 display, the window-state store, notifications, opener, start at login
// and hot keys; then the loop runs and calls `config.setup` once. Returns the exit code
// given to Host::quit. When the application cannot be built it writes "failed to start
// Tolvenar: " and the reason to the standard error stream and returns 1; when the setup
// hook fails it writes that error and returns 1 without saving any window state. SIGTERM,
// SIGINT and SIGHUP quit as Host::quit(0) does (a SIGHUP or SIGINT the process was started
// ignoring stays ignored); once a quit has written the window state, any of them ends the
// process at once. The processes the web engine starts never end of those signals: they end
// with the program (see quit_signals.h). What is still queued for the session bus goes out before
// it returns, waited for a few seconds at most. A display that goes away ends the process with 0
// after one line on the standard error stream and the window state written. The display is always
// X11 (XWayland in a Wayland session), whatever GDK_BACKEND says.
int run_app(AppConfig config);

// For a launch that only addresses the running instance (the desktop entry's quit action):
// hands `args` and the working folder to the instance of `app_id` and returns 0, or returns
// 0 at once when none runs. Needs no display, creates no file or folder and never takes the
// single-instance lock, so a launch starting at the same moment is not turned away. When a
// running instance does not take them it writes why to the standard error stream and
// returns 1.
int hand_over_only(const std::string& app_id, const std::vector<std::string>& args);

}  // namespace tolvenar::host::gtk
