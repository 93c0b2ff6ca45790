#include "host/gtk/opener.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <utility>

namespace tolvenar::host::gtk {

namespace {

std::optional<std::string>& session_backend() {
  static std::optional<std::string> backend;
  return backend;
}

// An absolute URL in the form a web view hands one on: a scheme first and no control
// character (the URL standard removes or escapes them all). Its escapes are read as they
// are written, and a "%" that starts none is kept, as browsers keep it; GLib's strict
// reading would refuse both "?q=100%" and the escape of a byte that is not UTF-8.
bool is_absolute_url(const std::string& url) {
  if (!g_uri_peek_scheme(url.c_str())) return false;
  for (const unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return g_uri_is_valid(url.c_str(),
                        static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED),
                        nullptr);
}

}  // namespace

Result<void> open_url(const std::string& url) {
  if (!is_absolute_url(url)) return Error{"not a URL: \"" + url + "\""};
  // With a display, the launch carries a startup notification so the handler may take focus.
  GdkDisplay* display = gdk_display_get_default();
  g_autoptr(GAppLaunchContext) context =
      display != nullptr ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                         : nullptr;
  // The browser or mail program runs on the session's own backend, not on the one the
  // program chose for itself.
  if (context != nullptr && session_backend())
    g_app_launch_context_setenv(context, "GDK_BACKEND", session_backend()->c_str());
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), context, &error))
    return Error{"cannot open \"" + url + "\": " + error->message};
  return {};
}

void set_session_backend(std::optional<std::string> backend) {
  session_backend() = std::move(backend);
}

}  // namespace tolvenar::host::gtk
