/*
 * Implements GtkHost apart from window creation: construction and teardown, default icons, task
 * entry points, quitting, minimizing and the calls forwarded to Services. Calls made off the main
 * thread move onto it through queue_, either posted (with_window, quit) or run and waited for
 * (run_on_main, create_tray, hot keys, open_url). Each waiting call starts from an error result,
 * which is what it returns if the task never sets one. quit runs its steps once, on the main
 * thread, in a fixed order: window state, state-written handler, services, queue, quit handler.
 */
#include "host/gtk/gtk_host.h"

#include <filesystem>

#include "host/gtk/services.h"
#include "host/gtk/tray.h"
#include "host/gtk/window.h"

namespace tolvenar::host::gtk {

namespace {

GdkPixbuf* to_pixbuf(const Image& icon) {
  g_autoptr(GBytes) bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  // The pixbuf is 8-bit RGB with alpha, and its row stride is four bytes per pixel: a 16x16 icon
  // is 1024 bytes with a stride of 64. The local GBytes reference is dropped on return, while the
  // pixbuf keeps its own.
  return gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                   static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
}

}  // namespace

// ------------------------------------------------------------------ construction

GtkHost::GtkHost(AppConfig config)
    : config_(std::move(config)), services_(std::make_unique<Services>()) {
  // With no config folder, the store is read from the current directory.
  window_state_.load(config_.config_dir.empty() ? std::filesystem::path(".") : config_.config_dir,
                     config_.window_labels);
}

GtkHost::~GtkHost() {
  queue_.stop();
  while (!windows_.empty()) {
    GtkWidget* widget = windows_.begin()->second->widget;
    gtk_widget_destroy(widget);  // runs forget(), which erases the entry
  }
  // Released only after every window and its view has been destroyed.
  if (context_) g_object_unref(context_);
}

Result<void> GtkHost::start_services() {
  // Every window's icon: the default icon, and its larger sizes for the desktop to pick from.
  GList* icons = nullptr;
  // Larger icons are used only together with a usable default icon; without one, no default icon
  // list is set.
  if (config_.default_icon && config_.default_icon->usable()) {
    icons = g_list_append(icons, to_pixbuf(*config_.default_icon));
    for (const Image& icon : config_.larger_icons)
      if (icon.usable()) icons = g_list_append(icons, to_pixbuf(icon));
    gtk_window_set_default_icon_list(icons);
  }
  // GTK keeps its own references to the icons it was given, so the list and this function's
  // pixbufs are freed here.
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

void GtkHost::set_state_written_handler(std::function<void()> handler) {
  state_written_handler_ = std::move(handler);
}

void GtkHost::quit(int exit_code) {
  auto finish = [this, exit_code] {
    // quitting_ turns every later quit, from any thread, into nothing.
    if (quitting_) return;
    quitting_ = true;
    // The result is not checked: the state-written handler runs whether saving succeeded or not.
    save_window_state();
    if (state_written_handler_) state_written_handler_();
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

// ------------------------------------------------------------------ minimizing

bool GtkHost::minimize(const std::string& label) {
  return with_window(label, [](Window& w) {
    // A hidden window is mapped already iconified: the window manager puts it in the task
    // bar and never on the screen.
    gtk_window_iconify(GTK_WINDOW(w.widget));
    if (!gtk_widget_get_visible(w.widget)) gtk_widget_show(w.widget);
  });
}

bool GtkHost::is_visible(const std::string& label) {
  bool visible = false;
  // visible stays false when no window has the label or when the lookup does not run within the
  // wait.
  wait_on_main_for(label, [&] {
    if (Window* w = find(label)) visible = gtk_widget_get_visible(w->widget);
  });
  return visible;
}

// ------------------------------------------------------------------ delegated services

Result<void> GtkHost::create_tray(TraySettings settings) {
  if (!on_main_thread()) {
    // Off the main thread the tray is built by a main-thread task; if that task does not run, this
    // preset error is returned.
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

bool GtkHost::tray_icon_shown() {
  // The tray is made once, on the main thread, and lives as long as the host.
  Tray* tray = services_->tray();
  return tray != nullptr && tray->shown();
}

bool GtkHost::show_tray_menu_in_window(const std::string& label, bool shown) {
  bool done = false;
  wait_on_main_for(label, [&] {
    Window* w = find(label);
    Tray* tray = services_->tray();
    if (w == nullptr || tray == nullptr) return;
    // The window's page sits in an overlay (windows.cpp); the button goes over its top
    // right corner, the menu opening below it.
    GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(w->widget));
    if (!GTK_IS_OVERLAY(overlay)) return;
    GtkWidget* page = gtk_bin_get_child(GTK_BIN(overlay));
    g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(overlay));
    GtkWidget* button = nullptr;
    // Any overlay child other than the page counts as the menu button.
    for (GList* c = children; c != nullptr; c = c->next)
      if (c->data != page) button = GTK_WIDGET(c->data);
    // Asking for a button that already exists, or removing one that does not, changes nothing and
    // still returns true.
    if (shown && button == nullptr) {
      button = tray->new_menu_button();
      gtk_widget_set_halign(button, GTK_ALIGN_END);
      gtk_widget_set_valign(button, GTK_ALIGN_START);
      gtk_widget_set_margin_top(button, 8);
      gtk_widget_set_margin_end(button, 8);
      gtk_overlay_add_overlay(GTK_OVERLAY(overlay), button);
      gtk_widget_show(button);
    } else if (!shown && button != nullptr) {
      gtk_widget_destroy(button);
    }
    done = true;
  });
  return done;
}

void GtkHost::notify(const std::string& title, const std::string& body) {
  services_->notify(title, body);
}

Result<void> GtkHost::register_hotkey(const std::string& accelerator) {
  Result<void> result = Error{"the main thread did not register the hot key in time"};
  // Hot key calls always go through run_and_wait, wherever they are called from, so X grabs are
  // only made by main-thread code.
  queue_.run_and_wait([&] { result = services_->register_hotkey(*this, accelerator); });
  return result;
}

Result<void> GtkHost::unregister_hotkey(const std::string& accelerator) {
  Result<void> result = Error{"the main thread did not remove the hot key in time"};
  queue_.run_and_wait([&] { result = services_->unregister_hotkey(accelerator); });
  return result;
}

// Start-at-login calls go straight to Services on the calling thread, without the queue.
Result<bool> GtkHost::autostart_enabled() { return services_->autostart_enabled(); }

Result<void> GtkHost::enable_autostart() { return services_->enable_autostart(); }

Result<void> GtkHost::disable_autostart() { return services_->disable_autostart(); }

Result<void> GtkHost::open_url(const std::string& url) {
  Result<void> result = Error{"the main thread did not open the URL in time"};
  queue_.run_and_wait([&] { result = services_->open_url(url); });
  return result;
}

}  // namespace tolvenar::host::gtk
