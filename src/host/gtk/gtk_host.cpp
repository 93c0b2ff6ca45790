#include "host/gtk/gtk_host.h"

#include <filesystem>

#include "host/gtk/services.h"
#include "host/gtk/window.h"

namespace tolvenar::host::gtk {

namespace {

GdkPixbuf* to_pixbuf(const Image& icon) {
  g_autoptr(GBytes) bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  return gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                   static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
}

}  // namespace

// ------------------------------------------------------------------ construction

GtkHost::GtkHost(AppConfig config)
    : config_(std::move(config)), services_(std::make_unique<Services>()) {
  window_state_.load(config_.config_dir.empty() ? std::filesystem::path(".") : config_.config_dir);
}

GtkHost::~GtkHost() {
  queue_.stop();
  while (!windows_.empty()) {
    GtkWidget* widget = windows_.begin()->second->widget;
    gtk_widget_destroy(widget);  // runs forget(), which erases the entry
  }
  if (context_) g_object_unref(context_);
}

Result<void> GtkHost::start_services() {
  // Every window's icon: the default icon, and its larger sizes for the desktop to pick from.
  GList* icons = nullptr;
  if (config_.default_icon && config_.default_icon->usable()) {
    icons = g_list_append(icons, to_pixbuf(*config_.default_icon));
    for (const Image& icon : config_.larger_icons)
      if (icon.usable()) icons = g_list_append(icons, to_pixbuf(icon));
    gtk_window_set_default_icon_list(icons);
  }
  g_list_free_full(icons, g_object_unref);
  return services_->start(*this);
}

// ------------------------------------------------------------------ tasks and quitting

bool GtkHost::post(std::function<void()> task) { return queue_.post(std::move(task)); }

void GtkHost::run_on_main(const std::function<void()>& task) { queue_.run_and_wait(task); }

bool GtkHost::on_main_thread() const { return queue_.on_main_thread(); }

void GtkHost::set_quit_handler(std::function<void(int)> handler) {
  quit_handler_ = std::move(handler);
}

void GtkHost::quit(int exit_code) {
  auto finish = [this, exit_code] {
    if (quitting_) return;
    quitting_ = true;
    save_window_state();
    services_->stop();
    queue_.stop();
    if (quit_handler_) quit_handler_(exit_code);
  };
  if (on_main_thread()) {
    finish();
  } else {
    queue_.post(finish);
  }
}

// ------------------------------------------------------------------ delegated services

Result<void> GtkHost::create_tray(TraySettings settings) {
  if (!on_main_thread()) {
    Result<void> result = Error{"the main thread did not create the tray in time"};
    queue_.run_and_wait([&] { result = services_->create_tray(*this, std::move(settings)); });
    return result;
  }
  return services_->create_tray(*this, std::move(settings));
}

std::optional<bool> GtkHost::tray_item_checked(const std::string& id) {
  return services_->tray_item_checked(id);
}

Result<void> GtkHost::set_tray_item_checked(const std::string& id, bool checked) {
  return services_->set_tray_item_checked(id, checked);
}

void GtkHost::notify(const std::string& title, const std::string& body) {
  services_->notify(title, body);
}

Result<void> GtkHost::register_hotkey(const std::string& accelerator) {
  Result<void> result = Error{"the main thread did not register the hot key in time"};
  queue_.run_and_wait([&] { result = services_->register_hotkey(*this, accelerator); });
  return result;
}

Result<void> GtkHost::unregister_hotkey(const std::string& accelerator) {
  Result<void> result = Error{"the main thread did not remove the hot key in time"};
  queue_.run_and_wait([&] { result = services_->unregister_hotkey(accelerator); });
  return result;
}

Result<bool> GtkHost::autostart_enabled() { return services_->autostart_enabled(); }

Result<void> GtkHost::enable_autostart() { return services_->enable_autostart(); }

Result<void> GtkHost::disable_autostart() { return services_->disable_autostart(); }

Result<void> GtkHost::open_url(const std::string& url) {
  Result<void> result = Error{"the main thread did not open the URL in time"};
  queue_.run_and_wait([&] { result = services_->open_url(url); });
  return result;
}

}  // namespace tolvenar::host::gtk
