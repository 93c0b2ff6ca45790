// The glue between GtkHost and the components it delegates to: tray, notifications,
// global hot keys, start at login and the URL opener.
#pragma once

#include <optional>
#include <string>

#include "host/host.h"

namespace tolvenar::host::gtk {

class GtkHost;
class Tray;

struct Services {
  Services();
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // In order: notifications, opener, start at login, hot keys. Main thread.
  Result<void> start(GtkHost& host);
  void stop();

  Result<void> create_tray(GtkHost& host, TraySettings settings);
  std::optional<bool> tray_item_checked(const std::string& id);
  Result<void> set_tray_item_checked(const std::string& id, bool checked);
  Tray* tray();  // null before create_tray
  void notify(const std::string& title, const std::string& body);
  Result<void> register_hotkey(GtkHost& host, const std::string& accelerator);
  Result<void> unregister_hotkey(const std::string& accelerator);
  Result<bool> autostart_enabled();
  Result<void> enable_autostart();
  Result<void> disable_autostart();
  Result<void> open_url(const std::string& url);

  struct Parts;

 private:
  Parts* parts_;
};

}  // namespace tolvenar::host::gtk
