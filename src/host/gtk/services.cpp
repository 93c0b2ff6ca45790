/*
 * Services owns the tray, start-at-login and hot-key components through a Parts pointer: start
 * creates the last two, and create_tray creates the tray. Each tray, hot-key and start-at-login
 * method forwards to its component, or returns a "… is not available" error while that component
 * is absent. Notifications and URL opening go straight to free functions and keep no state here.
 */
#include "host/gtk/services.h"

#include "config/identity.h"
#include "host/gtk/autostart.h"
#include "host/gtk/gtk_host.h"
#include "host/gtk/hotkeys.h"
#include "host/gtk/notifications.h"
#include "host/gtk/opener.h"
#include "host/gtk/tray.h"

namespace tolvenar::host::gtk {

namespace {
Error not_started(const char* what) { return Error{std::string(what) + " is not available"}; }
}  // namespace

struct Services::Parts {
  std::unique_ptr<Tray> tray;
  std::unique_ptr<Autostart> autostart;
  std::unique_ptr<Hotkeys> hotkeys;
};

Services::Services() : parts_(new Parts) {}
// Deleted only here; the header forbids copies, so no two Services share one Parts.
Services::~Services() { delete parts_; }

Result<void> Services::start(GtkHost& host) {
  // Notifications and the opener need no set-up of their own. Start at login: the
  // entry for this executable, launched with "--hidden". Hot keys: none registered yet;
  // presses go to the application's handler.
  const std::string app_id =
      host.config().app_id.empty() ? std::string(APP_IDENTIFIER) : host.config().app_id;
  parts_->autostart =
      std::make_unique<Autostart>(Autostart::for_current_user(app_id, std::string(PRODUCT_NAME)));
  // Hot keys keep only this pointer: the GtkHost that run_app creates is never deleted. on_hotkey
  // is read at each press.
  GtkHost* h = &host;
  parts_->hotkeys =
      std::make_unique<Hotkeys>([h](const std::string& accelerator, HotkeyState state) {
        if (h->config().on_hotkey) h->config().on_hotkey(accelerator, state);
      });
  return {};
}

void Services::stop() {
  // Grabs go with the process; the tray's bus name likewise.
}

Result<void> Services::create_tray(GtkHost& host, TraySettings settings) {
  // A second call leaves the existing tray as it is.
  if (parts_->tray) return Error{"the tray icon already exists"};
  auto tray = std::make_unique<Tray>();
  const std::string id =
      host.config().app_id.empty() ? std::string(APP_IDENTIFIER) : host.config().app_id;
  if (auto created = tray->create(std::move(settings), id); !created.ok()) return created;
  // Stored only after create succeeds, so a failed attempt leaves tray() null and may be tried
  // again.
  parts_->tray = std::move(tray);
  return {};
}

std::optional<bool> Services::tray_item_checked(const std::string& id) {
  // Without a tray the answer is no value rather than an error, unlike set_tray_item_checked.
  if (!parts_->tray) return std::nullopt;
  return parts_->tray->checked(id);
}

Result<void> Services::set_tray_item_checked(const std::string& id, bool checked) {
  if (!parts_->tray) return not_started("the tray");
  return parts_->tray->set_checked(id, checked);
}

Tray* Services::tray() { return parts_->tray.get(); }

void Services::notify(const std::string& title, const std::string& body) {
  send_notification(title, body);
}

Result<void> Services::register_hotkey(GtkHost&, const std::string& accelerator) {
  if (!parts_->hotkeys) return not_started("global hot keys");
  return parts_->hotkeys->register_hotkey(accelerator);
}

Result<void> Services::unregister_hotkey(const std::string& accelerator) {
  if (!parts_->hotkeys) return not_started("global hot keys");
  return parts_->hotkeys->unregister_hotkey(accelerator);
}

Result<bool> Services::autostart_enabled() {
  if (!parts_->autostart) return not_started("start at login");
  return parts_->autostart->enabled();
}

Result<void> Services::enable_autostart() {
  if (!parts_->autostart) return not_started("start at login");
  return parts_->autostart->enable();
}

Result<void> Services::disable_autostart() {
  if (!parts_->autostart) return not_started("start at login");
  return parts_->autostart->disable();
}

Result<void> Services::open_url(const std::string& url) { return gtk::open_url(url); }

}  // namespace tolvenar::host::gtk
