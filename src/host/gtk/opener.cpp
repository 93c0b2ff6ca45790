#include "host/gtk/opener.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

namespace tolvenar::host::gtk {

Result<void> open_url(const std::string& url) {
  if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr))
    return Error{"not a URL: \"" + url + "\""};
  // With a display, the launch carries a startup notification so the handler may take focus.
  GdkDisplay* display = gdk_display_get_default();
  g_autoptr(GAppLaunchContext) context =
      display != nullptr ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                         : nullptr;
  g_autoptr(GError) error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), context, &error))
    return Error{"cannot open \"" + url + "\": " + error->message};
  return {};
}

}  // namespace tolvenar::host::gtk
