// Closing the main window hides it to the tray; desktop notifications.
#pragma once

#include <string>

#include "host/host.h"
#include "main/app.h"

namespace tolvenar {

// The application-wide window-event handler: a close request of window "main" is turned
// into hiding it, and the first time ever the tray hint is shown.
void on_window_event(const AppHandle& app, const std::string& label, host::WindowEvent& event);

// Shows a desktop notification with a title and a body; never blocks, failures dropped.
void notify(const AppHandle& app, const std::string& title, const std::string& body);

}  // namespace tolvenar
