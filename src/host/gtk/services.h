// The glue between GtkHost and the components it delegates to: tray, notifications,
// global hot keys, start at login and the URL opener.
#pragma once

#include <optional>
#include <string>

#include "host/host.h"

namespace tolvenar::host::gtk {

class GtkHost;

struct Services {
  Services();
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // In order: notifications, opener, start at login, hot keys. Main thread.
  MaybeError start(GtkHost& host);
  void stop();

  MaybeError create_tray(GtkHost& host, TraySettings settings);
  std::optional<bool> tray_item_checked(const std::string& id);
  MaybeError set_tray_item_checked(const std::string& id, bool checked);
  void notify(const std::string& title, const std::string& body);
  MaybeError register_hotkey(GtkHost& host, const std::string& accelerator);
  MaybeError unregister_hotkey(const std::string& accelerator);
  std::optional<bool> autostart_enabled(MaybeError* error);
  MaybeError enable_autostart();
  MaybeError disable_autostart();
  MaybeError open_url(const std::string& url);

  struct Parts;

 private:
  Parts* parts_;
};

}  // namespace tolvenar::host::gtk
