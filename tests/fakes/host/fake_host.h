// A desktop host for tests: records every window, tray, notification, hot-key, autostart
// and opener call, keeps the windows' and the tray's state the way the real host would,
// and lets a test fire the events the real host delivers (tray clicks, icon clicks, hot
// keys, close requests, page commands, page loads, navigations).
//
// Main-thread tasks: the thread that creates the fake is its main thread. `post` queues a
// task that `pump` runs; `run_on_main` runs a task in place on the main thread and, from
// another thread, queues it and waits until the main thread pumps it (or runs it in place
// when `inline_tasks` is set).
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"

namespace tolvenar::fakes {

struct FakeWindow {
  host::WindowSettings settings;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool ignore_cursor = false;
  bool always_on_top = false;
  bool tray_menu = false;  // the tray's menu is offered from the window
  std::optional<host::PhysicalSize> size;
  std::optional<host::PhysicalPosition> position;
  std::string url;                   // the last URL navigated to (settings' page or url first)
  std::vector<std::string> scripts;  // evaluated scripts, in order
};

struct Notification {
  std::string title;
  std::string body;
  bool operator==(const Notification&) const = default;
};

class FakeHost : public host::Host {
 public:
  FakeHost();

  // ---- host::Host ----
  Result<void> create_window(const host::WindowSettings& settings) override;
  bool window_exists(const std::string& label) override;
  bool navigate(const std::string& label, const std::string& url) override;
  bool reload(const std::string& label) override;
  bool evaluate_script(const std::string& label, const std::string& script) override;
  bool show(const std::string& label) override;
  bool hide(const std::string& label) override;
  bool focus(const std::string& label) override;
  bool unminimize(const std::string& label) override;
  // Also what the user's minimize does; a hidden window is shown minimized.
  bool minimize(const std::string& label) override;
  bool is_visible(const std::string& label) override;
  bool close(const std::string& label) override;
  bool destroy(const std::string& label) override;
  bool set_ignore_cursor_events(const std::string& label, bool ignore) override;
  bool set_always_on_top(const std::string& label, bool on_top) override;
  bool set_size(const std::string& label, host::PhysicalSize size) override;
  bool set_position(const std::string& label, host::PhysicalPosition position) override;
  std::optional<host::Monitor> current_monitor(const std::string& label) override;
  bool post(std::function<void()> task) override;
  void run_on_main(const std::function<void()>& task) override;
  bool on_main_thread() const override;
  Result<void> create_tray(host::TraySettings settings) override;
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
  void quit(int exit_code) override;

  // ---- what was recorded ----
  // Every call as one line ("show main", "notify Title|Body", "navigate main URL", ...).
  std::vector<std::string> calls() const;
  void clear_calls();
  std::optional<FakeWindow> window(const std::string& label) const;
  std::vector<std::string> window_labels() const;  // in creation order, destroyed ones out
  std::vector<Notification> notifications() const;
  std::vector<std::string> opened_urls() const;
  std::vector<std::string> hotkeys() const;  // registered now
  std::optional<host::TraySettings> tray() const;
  std::optional<int> quit_code() const;
  bool autostart() const;

  // ---- how the fake behaves ----
  void set_monitor(std::optional<host::Monitor> monitor);
  // Makes every later create_window / create_tray fail with this message.
  void fail_window_creation(std::optional<std::string> message);
  void fail_tray_creation(std::optional<std::string> message);
  // Autostart changes fail; the registration keeps its state.
  void fail_autostart_changes(bool fail);
  void fail_autostart_query(bool fail);
  void fail_tray_mark_reads(bool fail);
  // Tasks posted from other threads run in place instead of waiting for `pump`.
  void set_inline_tasks(bool on);
  // The application-wide handlers the real host takes from AppConfig.
  void set_window_event_handler(std::function<void(const std::string&, host::WindowEvent&)> h);
  void set_command_handler(host::CommandHandler handler);

  // ---- firing events (call on the main thread) ----
  // A tray menu click: a check item's mark is flipped first, then the handler runs.
  void click_tray_item(const std::string& id);
  void click_tray_icon(host::TrayIconEvent event);
  void press_hotkey(const std::string& accelerator, host::HotkeyState state,
                    const std::function<void(const std::string&, host::HotkeyState)>& handler);
  // A panel starts or stops showing the tray icon (shown until told otherwise): the tray's
  // handler hears of it when the tray exists.
  void set_tray_icon_shown(bool shown);
  // A close request as the user's close button sends it; true when the window closed.
  bool request_close(const std::string& label);
  // The user brings a minimized window back from the task bar: shown, focused, and the
  // handlers told that it was restored. False when there is no such window.
  bool restore_by_user(const std::string& label);
  // A page command from the window; gives the answer ("resolve:<json>" / "reject:<text>")
  // or "unhandled" when the handler refused it.
  std::string send_command(const std::string& window, const std::string& name,
                           const std::string& payload);
  void load_page(const std::string& label, host::PageLoad load, const std::string& url);
  // Asks the window's navigation hook; true when allowed (or when it has none).
  bool try_navigation(const std::string& label, const std::string& url);
  void request_new_window(const std::string& label, const std::string& url);
  // Runs the queued main-thread tasks; returns how many ran.
  int pump();

 private:
  void record(std::string line);
  FakeWindow* find(const std::string& label);  // mutex_ held
  // Records `line`; applies `change` to the window when it exists; false when it does not.
  bool window_op(const std::string& label, std::string line,
                 const std::function<void(FakeWindow&)>& change);
  static const host::MenuEntry* find_entry(const std::vector<host::MenuEntry>& menu,
                                           const std::string& id);
  static host::MenuEntry* find_entry(std::vector<host::MenuEntry>& menu, const std::string& id);

  mutable std::mutex mutex_;
  std::condition_variable task_done_;
  std::thread::id main_thread_;
  std::map<std::string, FakeWindow> windows_;
  std::vector<std::string> order_;
  std::vector<std::string> calls_;
  std::vector<Notification> notifications_;
  std::vector<std::string> opened_;
  std::vector<std::string> hotkeys_;
  std::optional<host::TraySettings> tray_;
  bool tray_icon_shown_ = true;
  std::optional<int> quit_code_;
  bool autostart_ = false;
  std::optional<host::Monitor> monitor_;
  std::optional<std::string> fail_window_;
  std::optional<std::string> fail_tray_;
  bool fail_autostart_changes_ = false;
  bool fail_autostart_query_ = false;
  bool fail_mark_reads_ = false;
  bool inline_tasks_ = false;
  std::deque<std::function<void()>> tasks_;
  std::function<void(const std::string&, host::WindowEvent&)> window_event_handler_;
  host::CommandHandler command_handler_;
};

}  // namespace tolvenar::fakes
