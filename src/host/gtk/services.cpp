#include "host/gtk/services.h"

#include "host/gtk/gtk_host.h"

namespace tolvenar::host::gtk {

namespace {
Error not_available(const char* what) { return Error{std::string(what) + " is not available"}; }
}  // namespace

struct Services::Parts {};

Services::Services() : parts_(new Parts) {}
Services::~Services() { delete parts_; }

MaybeError Services::start(GtkHost&) { return std::nullopt; }
void Services::stop() {}

MaybeError Services::create_tray(GtkHost&, TraySettings) { return not_available("the tray"); }
std::optional<bool> Services::tray_item_checked(const std::string&) { return std::nullopt; }
MaybeError Services::set_tray_item_checked(const std::string&, bool) {
  return not_available("the tray");
}
void Services::notify(const std::string&, const std::string&) {}
MaybeError Services::register_hotkey(GtkHost&, const std::string&) {
  return not_available("global hot keys");
}
MaybeError Services::unregister_hotkey(const std::string&) {
  return not_available("global hot keys");
}
std::optional<bool> Services::autostart_enabled(MaybeError* error) {
  if (error) *error = not_available("start at login");
  return std::nullopt;
}
MaybeError Services::enable_autostart() { return not_available("start at login"); }
MaybeError Services::disable_autostart() { return not_available("start at login"); }
MaybeError Services::open_url(const std::string&) { return not_available("the URL opener"); }

}  // namespace tolvenar::host::gtk
