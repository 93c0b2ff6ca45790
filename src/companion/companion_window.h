// The companion window: an ordinary window "companion" on the embedded page
// "companion.html", created by the first script that is to be shown in it. Every view reaches
// the page as one script; the companion state keeps the last one so that a page that loads or
// reloads shows the latest view again.
#pragma once

#include <string>

#include "app/app.h"
#include "host/host.h"

namespace tolvenar::companion {

// The settings window "companion" is created with, hooks included.
host::WindowSettings companion_window_settings(const AppHandle& app);

// Remembers the script as the one to replay, then evaluates it in the window when the window
// exists (it is not shown, restored or focused), or else creates the window, whose page-load
// hook evaluates the remembered script once the page has loaded. Errors are ignored; a failed
// creation is tried again by the next call.
void show_in_companion(const AppHandle& app, const std::string& script);

// The window's page-load hook: a finished load evaluates the remembered script, if any.
void replay_companion_script(const AppHandle& app, host::PageLoad event);

// The window's event hook: a close request marks the window closed by the user (the close
// goes ahead); every other event is ignored.
void mark_companion_closed(const AppHandle& app, const host::WindowEvent& event);

// Not `companionOff`, read under the settings lock.
bool companion_enabled(const AppHandle& app);

// Destroys window "companion" when it exists; `closed` does not change.
void close_companion(const AppHandle& app);

}  // namespace tolvenar::companion
