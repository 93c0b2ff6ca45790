// What the desktop-service tests share: a private X server and session bus started by the
// test program itself, temporary XDG folders, waits on the main loop with time-outs, and the
// pointer (a click as GTK delivers it, another program holding the pointer).
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "support/waits.h"

struct _XDisplay;  // Xlib's Display, kept out of the tests' headers for its macros

namespace tolvenar::host::gtk::testing {

// Iterates the default main context until `done` holds or `timeout` passes.
bool spin_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = test_support::WAIT_BOUND);

// A connection of its own to the test bus, as another program on the desktop would have.
GDBusConnection* new_bus_connection();

// Calls a method asynchronously and iterates the main loop until the answer arrives, so
// objects exported on this thread can answer. Returns null on an error (kept in *error).
GVariant* call(GDBusConnection* connection, const std::string& destination, const std::string& path,
               const std::string& interface, const std::string& method, GVariant* parameters,
               std::string* error = nullptr);

// Clicks `window` with the primary button as GTK delivers a click of the pointer: a press
// and a release that name the window and the display's pointer, each the current event while
// GTK handles it. `input_window` finds the window a widget's clicks name (a button's own).
void pointer_click(GdkWindow* window);
GdkWindow* input_window(GtkWidget* widget);

// Another program on the X display that holds the pointer (an active grab on its root
// window) for as long as it lives: no other client can take the pointer meanwhile.
class PointerHolder {
 public:
  PointerHolder();
  ~PointerHolder();
  PointerHolder(const PointerHolder&) = delete;
  PointerHolder& operator=(const PointerHolder&) = delete;
  bool holds() const { return holds_; }

 private:
  ::_XDisplay* display_;
  bool holds_ = false;
};

// The temporary folder holding this run's XDG folders and scratch files.
const std::filesystem::path& scratch_dir();

// Registers, in the scratch XDG folders, a default handler for the schemes
// "x-tolvenar-test", "https" and "mailto" that writes the URL it is given to
// url_handler_output(). Called before GIO first reads the application folders, which it
// caches.
void install_url_handler();
std::filesystem::path url_handler_output();

}  // namespace tolvenar::host::gtk::testing
