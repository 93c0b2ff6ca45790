// The Linux desktop host: GTK 3 windows with a WebKitGTK web view each, the embedded-page
// scheme, the page command bridge, main-thread tasks and the window-state store. Tray,
// notifications, hot keys, start at login and the URL opener are delegated to their own
// components beside this one.
//
// Construct it on the thread that runs the GLib default main context, after gtk_init.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/gtk/main_queue.h"
#include "host/gtk/window_state.h"
#include "host/host.h"

namespace tolvenar::host::gtk {

struct Services;  // the delegated components

class GtkHost final : public Host {
 public:
  explicit GtkHost(AppConfig config);
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  // Starts the delegated services in their order (notifications, opener, start at login,
  // hot keys) and reads the window-state store. Main thread.
  Result<void> start_services();

  Result<void> create_window(const WindowSettings& settings) override;
  bool window_exists(const std::string& label) override;
  bool navigate(const std::string& label, const std::string& url) override;
  bool reload(const std::string& label) override;
  bool evaluate_script(const std::string& label, const std::string& script) override;
  bool show(const std::string& label) override;
  bool hide(const std::string& label) override;
  bool focus(const std::string& label) override;
  bool unminimize(const std::string& label) override;
  bool minimize(const std::string& label) override;
  bool is_visible(const std::string& label) override;
  bool close(const std::string& label) override;
  bool destroy(const std::string& label) override;
  bool set_ignore_cursor_events(const std::string& label, bool ignore) override;
  bool set_always_on_top(const std::string& label, bool on_top) override;
  bool set_size(const std::string& label, PhysicalSize size) override;
  bool set_position(const std::string& label, PhysicalPosition position) override;
  std::optional<Monitor> current_monitor(const std::string& label) override;

  bool post(std::function<void()> task) override;
  void run_on_main(const std::function<void()>& task) override;
  bool on_main_thread() const override;

  Result<void> create_tray(TraySettings settings) override;
  std::optional<bool> tray_item_checked(const std::string& id) override;
  Result<void> set_tray_item_checked(const std::string& id, bool checked) override;
  bool tray_icon_shown() override;
  bool show_tray_menu_in_window(const std::string& label, bool shown) override;
  void notify(const std::string& title, const std::string& body) override;
  Result<void> register_hotkey(const std::string& accelerator) override;
  Result<void> unregister_hotkey(const std::string& accelerator) override;
  Result<bool> autostart_enabled() override;
  Result<void> enable_autostart() override;
  Result<void> disable_autostart() override;
  Result<void> open_url(const std::string& url) override;

  // Orderly end, once: writes the window-state store, calls the state-written handler, stops
  // the main-thread queue and calls the quit handler (run_app's, which ends the loop). Any
  // thread.
  void quit(int exit_code) override;
  void set_quit_handler(std::function<void(int)> handler);
  // Called on the main thread once a quit has written the window-state store (or failed
  // to), before anything else of the quit.
  void set_state_written_handler(std::function<void()> handler);

  // Writes ".window-state.json" from the geometry recorded as the windows reported it,
  // asking the display nothing, so neither a display that is gone nor one that has stopped
  // answering can hold it up. A window not shown in this run keeps its stored entry: its
  // geometry is only what the program fitted to the monitors there are now. Main thread.
  bool save_window_state();

  // For the host's own tests: the widgets of a window (main thread; null when none).
  GtkWindow* gtk_window_of(const std::string& label);
  WebKitWebView* web_view_of(const std::string& label);

  const AppConfig& config() const { return config_; }
  MainQueue& queue() { return queue_; }

  struct Window;

 private:
  friend struct WindowSignals;

  Window* find(const std::string& label);
  bool label_known(const std::string& label);
  Result<void> create_on_main(const WindowSettings& settings);
  WebKitWebView* make_view(Window& w, const WindowSettings& settings);
  WebKitWebContext* context();
  // Loads `uri` once the window's top-frame filter for these hosts is in place.
  void load_behind_filter(Window& w, const std::vector<std::string>& hosts, const std::string& uri);
  void forget(Window* w);
  // Takes the window's normal geometry while it is mapped; sizes <= 0 are read back.
  void record_geometry(Window& w, int width = 0, int height = 0);
  // Runs `op` on the window now (main thread) or queues it (other threads).
  bool with_window(const std::string& label, std::function<void(Window&)> op);
  // Runs `op` on the main thread and waits at most `limit` for it to start (in place on the
  // main thread); not at all from another thread when no window has this label.
  void wait_on_main_for(const std::string& label, const std::function<void()>& op,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));

  AppConfig config_;
  MainQueue queue_;
  WindowStateStore window_state_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>> windows_;  // main thread only
  std::mutex labels_mutex_;
  std::set<std::string> labels_;  // what other threads may see
  std::function<void(int)> quit_handler_;
  std::function<void()> state_written_handler_;
  bool quitting_ = false;
  std::unique_ptr<Services> services_;
};

}  // namespace tolvenar::host::gtk
