/*
 * Implements the shared test helpers: bounded waits that turn the default main loop, a private bus
 * connection and a D-Bus call that keeps this thread's loop turning until it is answered,
 * GTK-style pointer clicks, an X client holding a pointer grab, and a shell-script URL handler
 * registered in the scratch XDG folders.
 */
#include "support.h"

#include <X11/Xlib.h>
#include <sys/stat.h>

#include <fstream>

namespace tolvenar::host::gtk::testing {

bool spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // The time-out is in milliseconds and g_get_monotonic_time counts microseconds, so 500 ms puts
  // the deadline 500000 ahead.
  const gint64 deadline = g_get_monotonic_time() + timeout.count() * 1000;
  // A short tick wakes the blocking iteration so the deadline is seen.
  const guint tick = g_timeout_add(
      10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  // done() is asked once more, so a condition met in the last iteration still counts even when the
  // deadline has passed.
  return done();
}

GDBusConnection* new_bus_connection() {
  // Connecting to the session bus address directly makes a fresh connection rather than the
  // process's shared one, so a fake service gets a unique name of its own; the bus-connection flag
  // has it register with the bus.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return connection;
}

GVariant* call(GDBusConnection* connection, const std::string& destination, const std::string& path,
               const std::string& interface, const std::string& method, GVariant* parameters,
               std::string* error) {
  struct Outcome {
    bool done = false;
    GVariant* reply = nullptr;
    std::string error;
  } outcome;
  // NO_AUTO_START makes a call to an absent name fail instead of starting a service.
  g_dbus_connection_call(
      connection, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters,
      nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, test_support::WAIT_BOUND_MS, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* failure = nullptr;
        // On failure the reply stays null and only the error's message is kept.
        out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
        if (failure != nullptr) {
          out->error = failure->message;
          g_error_free(failure);
        }
        out->done = true;
      },
      &outcome);
  // The call's own time-out ends it, and its callback always comes: waiting for that, not
  // for a bound of our own, keeps the callback from writing to an outcome that has gone.
  while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
  if (error != nullptr) *error = outcome.error;
  return outcome.reply;
}

void pointer_click(GdkWindow* window) {
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // The event holds its own reference to the window, which gdk_event_free drops again.
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.button = GDK_BUTTON_PRIMARY;
    // The point (1,1) lies inside the window, so both events land on it.
    event->button.x = event->button.y = 1;
    gdk_event_set_device(event, pointer);
    gdk_event_set_source_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

GdkWindow* input_window(GtkWidget* widget) {
  // Only direct children are searched; when none belongs to the widget, its own window is the
  // answer.
  for (GList* w = gdk_window_peek_children(gtk_widget_get_window(widget)); w; w = w->next) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(w->data), &owner);
    if (owner == widget) return GDK_WINDOW(w->data);
  }
  return gtk_widget_get_window(widget);
}

PointerHolder::PointerHolder() : display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) return;
  holds_ = XGrabPointer(display_, DefaultRootWindow(display_), False, ButtonPressMask,
                        GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
  // The sync makes the grab reach the server before construction ends, so a later grab by the code
  // under test meets it.
  XSync(display_, False);
}

PointerHolder::~PointerHolder() {
  if (display_ == nullptr) return;
  // Released and seen by the server before anything else asks for the pointer.
  XUngrabPointer(display_, CurrentTime);
  XSync(display_, False);
  XCloseDisplay(display_);
}

std::filesystem::path url_handler_output() { return scratch_dir() / "opened.txt"; }

void install_url_handler() {
  const auto out = url_handler_output().string();
  const auto script = scratch_dir() / "handler.sh";
  // The URL goes to a .tmp file renamed into place, so the output file only ever appears whole;
  // the backend file is written before it, so it exists once the output does.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"${GDK_BACKEND-}\" > '" << out
                        << ".backend'\nprintf '%s\\n' \"$@\" > '" << out << ".tmp'\nmv '" << out
                        << ".tmp' '" << out << "'\n";
  chmod(script.c_str(), 0755);
  const auto apps = scratch_dir() / "data" / "applications";
  std::filesystem::create_directories(apps);
  std::ofstream(apps / "tolvenar-test-handler.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/x-tolvenar-test;x-scheme-handler/https;"
         "x-scheme-handler/mailto;\n";
  // Each scheme names the handler's desktop entry as its default application.
  std::ofstream list(scratch_dir() / "config" / "mimeapps.list");
  list << "[Default Applications]\n";
  for (const char* scheme : {"x-tolvenar-test", "https", "mailto"})
    list << "x-scheme-handler/" << scheme << "=tolvenar-test-handler.desktop\n";
}

}  // namespace tolvenar::host::gtk::testing
