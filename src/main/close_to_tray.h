// Closing the main window hides it to the tray.
#pragma once

#include <string>

#include "app/app.h"
#include "app/notify.h"
#include "host/host.h"

namespace tolvenar {

// The application-wide window-event handler: a close request of window "main" is turned
// into hiding it, and the first time ever the tray hint is shown.
void on_window_event(const AppHandle& app, const std::string& label, host::WindowEvent& event);

}  // namespace tolvenar
