/*
 * Stands in for the host platform in tests. Every operation appends a text line to calls_ and
 * changes plain in-memory state: windows by label with their creation order, the tray and its
 * menu, hot keys, autostart, notifications, opened URLs and the quit code. One mutex guards all of
 * it. Handlers registered by the app, or set in window and tray settings, are copied under the
 * lock and called after it is released, so they may call back into the host. Main-thread tasks
 * wait in a queue until pump runs them, unless inline tasks are on.
 */
#include "fakes/host/fake_host.h"

#include <algorithm>

namespace tolvenar::fakes {

FakeHost::FakeHost() : main_thread_(std::this_thread::get_id()) {}

void FakeHost::record(std::string line) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(line));
}

// Shared by the simple window operations. The call is recorded even when no window has that label,
// and false then means nothing changed.
bool FakeHost::window_op(const std::string& label, std::string line,
                         const std::function<void(FakeWindow&)>& change) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(line));
  FakeWindow* w = find(label);
  if (!w) return false;
  change(*w);
  return true;
}

// Looks up without locking, because every caller already holds mutex_; the pointer is used only
// while that lock is held.
FakeWindow* FakeHost::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

// ---- windows ----

Result<void> FakeHost::create_window(const host::WindowSettings& settings) {
  std::lock_guard lock(mutex_);
  calls_.push_back("create_window " + settings.label);
  // The call is recorded before either failure, and a forced failure wins over the duplicate-label
  // check.
  if (fail_window_) return Error{*fail_window_};
  if (windows_.count(settings.label)) return Error{"a window with that label exists"};
  FakeWindow window;
  window.settings = settings;
  window.visible = settings.visible;
  // A window created hidden is never focused, whatever its settings ask.
  window.focused = settings.visible && settings.focused;
  window.always_on_top = settings.always_on_top;
  // A non-empty page is taken over url as the window's address.
  window.url = settings.page.empty() ? settings.url : settings.page;
  windows_.emplace(settings.label, std::move(window));
  // order_ keeps creation order for window_labels, which the map by label cannot give.
  order_.push_back(settings.label);
  return {};
}

bool FakeHost::window_exists(const std::string& label) {
  std::lock_guard lock(mutex_);
  return windows_.count(label) > 0;
}

bool FakeHost::navigate(const std::string& label, const std::string& url) {
  return window_op(label, "navigate " + label + " " + url, [&](FakeWindow& w) { w.url = url; });
}
bool FakeHost::reload(const std::string& label) {
  return window_op(label, "reload " + label, [](FakeWindow&) {});
}
bool FakeHost::evaluate_script(const std::string& label, const std::string& script) {
  return window_op(label, "evaluate " + label + " " + script,
                   [&](FakeWindow& w) { w.scripts.push_back(script); });
}
bool FakeHost::show(const std::string& label) {
  return window_op(label, "show " + label, [](FakeWindow& w) { w.visible = true; });
}
bool FakeHost::hide(const std::string& label) {
  return window_op(label, "hide " + label, [](FakeWindow& w) {
    w.visible = false;
    w.focused = false;
  });
}
bool FakeHost::focus(const std::string& label) {
  return window_op(label, "focus " + label, [](FakeWindow& w) { w.focused = true; });
}
bool FakeHost::unminimize(const std::string& label) {
  return window_op(label, "unminimize " + label, [](FakeWindow& w) { w.minimized = false; });
}
bool FakeHost::set_ignore_cursor_events(const std::string& label, bool ignore) {
  return window_op(label, "ignore_cursor " + label + (ignore ? " on" : " off"),
                   [&](FakeWindow& w) { w.ignore_cursor = ignore; });
}
bool FakeHost::set_always_on_top(const std::string& label, bool on_top) {
  return window_op(label, "always_on_top " + label + (on_top ? " on" : " off"),
                   [&](FakeWindow& w) { w.always_on_top = on_top; });
}
bool FakeHost::set_size(const std::string& label, host::PhysicalSize size) {
  return window_op(
      label,
      "set_size " + label + " " + std::to_string(size.width) + "x" + std::to_string(size.height),
      [&](FakeWindow& w) { w.size = size; });
}
bool FakeHost::set_position(const std::string& label, host::PhysicalPosition position) {
  return window_op(
      label,
      "set_position " + label + " " + std::to_string(position.x) + "," + std::to_string(position.y),
      [&](FakeWindow& w) { w.position = position; });
}

bool FakeHost::destroy(const std::string& label) {
  std::lock_guard lock(mutex_);
  calls_.push_back("destroy " + label);
  // The destroy line is recorded even for an unknown label.
  if (!windows_.erase(label)) return false;
  order_.erase(std::remove(order_.begin(), order_.end(), label), order_.end());
  return true;
}

bool FakeHost::minimize(const std::string& label) {
  return window_op(label, "minimize " + label, [](FakeWindow& w) {
    // A minimized window still counts as visible; it only loses focus and gains the minimized
    // flag, which unminimize and restore_by_user clear.
    w.visible = true;
    w.minimized = true;
    w.focused = false;
  });
}

bool FakeHost::is_visible(const std::string& label) {
  std::lock_guard lock(mutex_);
  const FakeWindow* w = find(label);
  return w != nullptr && w->visible;
}

bool FakeHost::close(const std::string& label) {
  // Goes through request_close, so handlers see CloseRequested and may keep the window. close
  // still returns true in that case, since it only reports that the window existed.
  record("close " + label);
  if (!window_exists(label)) return false;
  request_close(label);
  return true;
}

bool FakeHost::restore_by_user(const std::string& label) {
  std::function<void(const std::string&, host::WindowEvent&)> app_handler;
  std::function<void(host::WindowEvent&)> own_handler;
  {
    std::lock_guard lock(mutex_);
    calls_.push_back("user_restore " + label);
    FakeWindow* w = find(label);
    if (!w) return false;
    // State changes before the handlers run, so they already see the window restored and focused.
    w->visible = true;
    w->minimized = false;
    w->focused = true;
    app_handler = window_event_handler_;
    own_handler = w->settings.on_window_event;
  }
  // The app-wide handler runs before the window's own; a prevent_close set on a Restored event has
  // no effect.
  host::WindowEvent event{host::WindowEventKind::Restored, false};
  if (app_handler) app_handler(label, event);
  if (own_handler) own_handler(event);
  return true;
}

bool FakeHost::request_close(const std::string& label) {
  std::function<void(const std::string&, host::WindowEvent&)> app_handler;
  std::function<void(host::WindowEvent&)> own_handler;
  {
    std::lock_guard lock(mutex_);
    FakeWindow* w = find(label);
    if (!w) return false;
    // Both handlers are copied while the window exists, so the window's own handler is still
    // called for Destroyed after the window is erased.
    app_handler = window_event_handler_;
    own_handler = w->settings.on_window_event;
  }
  host::WindowEvent event{host::WindowEventKind::CloseRequested, false};
  if (app_handler) app_handler(label, event);
  if (own_handler) own_handler(event);
  // Either handler may set prevent_close on the shared event; the window then stays and no
  // Destroyed event follows.
  if (event.prevent_close) return false;
  // destroy takes the lock again and records a "destroy" line, the only call line a request_close
  // leaves.
  destroy(label);
  host::WindowEvent destroyed{host::WindowEventKind::Destroyed, false};
  if (app_handler) app_handler(label, destroyed);
  if (own_handler) own_handler(destroyed);
  return true;
}

std::optional<host::Monitor> FakeHost::current_monitor(const std::string& label) {
  std::lock_guard lock(mutex_);
  calls_.push_back("current_monitor " + label);
  if (!find(label)) return std::nullopt;
  // Every existing window reports the same monitor, the one last given to set_monitor.
  return monitor_;
}

// ---- main-thread tasks ----

bool FakeHost::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // The task is queued for pump unless inline tasks are on. An inline task runs on the caller's
    // thread after the lock is released, so it may use the host itself. Both ways report success.
    if (!inline_tasks_) {
      tasks_.push_back(std::move(task));
      return true;
    }
  }
  task();
  return true;
}

void FakeHost::run_on_main(const std::function<void()>& task) {
  bool in_place;
  {
    std::lock_guard lock(mutex_);
    // Runs at once when the caller is already on the thread that built the host, or when inline
    // tasks are on.
    in_place = inline_tasks_ || std::this_thread::get_id() == main_thread_;
  }
  if (in_place) {
    task();
    return;
  }
  bool done = false;
  {
    std::lock_guard lock(mutex_);
    // The wrapper refers to task and done on this caller's stack, which stays alive because the
    // caller blocks below until the wrapper has run. Nothing runs the wrapper until some thread
    // calls pump, so without that the caller waits for ever.
    tasks_.push_back([&] {
      task();
      // done is set under the mutex, so the waiting predicate cannot miss it between its check and
      // its sleep.
      std::lock_guard inner(mutex_);
      done = true;
      task_done_.notify_all();
    });
  }
  std::unique_lock lock(mutex_);
  task_done_.wait(lock, [&] { return done; });
}

// main_thread_ is the thread that constructed the host, not necessarily the process's first
// thread.
bool FakeHost::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

int FakeHost::pump() {
  int ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      // The lock is released for each task, so a task may post further tasks. Those run in the
      // same call and are counted too: a task that posts one more makes pump return 2.
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

// ---- tray ----

const host::MenuEntry* FakeHost::find_entry(const std::vector<host::MenuEntry>& menu,
                                            const std::string& id) {
  for (const auto& entry : menu) {
    // Searches nested menus depth-first. Entries with an empty id never match, so looking up ""
    // finds nothing.
    if (!entry.id.empty() && entry.id == id) return &entry;
    if (auto* child = find_entry(entry.children, id)) return child;
  }
  return nullptr;
}

host::MenuEntry* FakeHost::find_entry(std::vector<host::MenuEntry>& menu, const std::string& id) {
  // Reuses the const search; the menu was passed non-const, so the entry found may be changed.
  return const_cast<host::MenuEntry*>(
      find_entry(const_cast<const std::vector<host::MenuEntry>&>(menu), id));
}

Result<void> FakeHost::create_tray(host::TraySettings settings) {
  std::lock_guard lock(mutex_);
  calls_.push_back("create_tray");
  // A forced failure leaves any earlier tray in place; a successful call replaces it, whole menu
  // included.
  if (fail_tray_) return Error{*fail_tray_};
  tray_ = std::move(settings);
  return {};
}

std::optional<bool> FakeHost::tray_item_checked(const std::string& id) {
  std::lock_guard lock(mutex_);
  // There is no answer when there is no tray, when reads are made to fail, or when the id names no
  // check entry.
  if (!tray_ || fail_mark_reads_) return std::nullopt;
  const auto* entry = find_entry(tray_->menu, id);
  if (!entry || entry->kind != host::MenuEntry::Kind::Check) return std::nullopt;
  return entry->checked;
}

Result<void> FakeHost::set_tray_item_checked(const std::string& id, bool checked) {
  std::lock_guard lock(mutex_);
  calls_.push_back("set_mark " + id + (checked ? " on" : " off"));
  if (!tray_) return Error{"no tray"};
  auto* entry = find_entry(tray_->menu, id);
  if (!entry || entry->kind != host::MenuEntry::Kind::Check) return Error{"no such item"};
  entry->checked = checked;
  return {};
}

bool FakeHost::tray_icon_shown() {
  std::lock_guard lock(mutex_);
  // The flag set by set_tray_icon_shown counts only while a tray exists.
  return tray_ && tray_icon_shown_;
}

bool FakeHost::show_tray_menu_in_window(const std::string& label, bool shown) {
  std::lock_guard lock(mutex_);
  calls_.push_back("tray_menu " + label + (shown ? " on" : " off"));
  FakeWindow* w = find(label);
  if (!w || !tray_) return false;
  w->tray_menu = shown;
  return true;
}

void FakeHost::set_tray_icon_shown(bool shown) {
  std::function<void(bool)> handler;
  {
    std::lock_guard lock(mutex_);
    // The flag is stored even with no tray, but on_shown is called only when a tray exists.
    tray_icon_shown_ = shown;
    if (tray_) handler = tray_->on_shown;
  }
  if (handler) handler(shown);
}

void FakeHost::click_tray_item(const std::string& id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mutex_);
    if (!tray_) return;
    // A check entry flips before on_menu runs, so the handler reads the new mark. Any other id,
    // known or not, still reaches the handler, with nothing changed.
    if (auto* entry = find_entry(tray_->menu, id);
        entry && entry->kind == host::MenuEntry::Kind::Check)
      entry->checked = !entry->checked;
    handler = tray_->on_menu;
  }
  if (handler) handler(id);
}

void FakeHost::click_tray_icon(host::TrayIconEvent event) {
  std::function<void(host::TrayIconEvent)> handler;
  {
    std::lock_guard lock(mutex_);
    if (!tray_) return;
    handler = tray_->on_icon;
  }
  if (handler) handler(event);
}

// ---- notifications, hot keys, autostart, opener, quit ----

void FakeHost::notify(const std::string& title, const std::string& body) {
  std::lock_guard lock(mutex_);
  calls_.push_back("notify " + title + "|" + body);
  notifications_.push_back({title, body});
}

Result<void> FakeHost::register_hotkey(const std::string& accelerator) {
  std::lock_guard lock(mutex_);
  calls_.push_back("register_hotkey " + accelerator);
  // Registering the same accelerator twice fails and leaves one entry.
  if (std::find(hotkeys_.begin(), hotkeys_.end(), accelerator) != hotkeys_.end())
    return Error{"already registered"};
  hotkeys_.push_back(accelerator);
  return {};
}

Result<void> FakeHost::unregister_hotkey(const std::string& accelerator) {
  std::lock_guard lock(mutex_);
  calls_.push_back("unregister_hotkey " + accelerator);
  auto it = std::find(hotkeys_.begin(), hotkeys_.end(), accelerator);
  if (it == hotkeys_.end()) return Error{"not registered"};
  hotkeys_.erase(it);
  return {};
}

void FakeHost::press_hotkey(
    const std::string& accelerator, host::HotkeyState state,
    const std::function<void(const std::string&, host::HotkeyState)>& handler) {
  {
    std::lock_guard lock(mutex_);
    // Only registered accelerators reach the handler, which the caller passes in instead of the
    // host storing it.
    if (std::find(hotkeys_.begin(), hotkeys_.end(), accelerator) == hotkeys_.end()) return;
  }
  if (handler) handler(accelerator, state);
}

Result<bool> FakeHost::autostart_enabled() {
  std::lock_guard lock(mutex_);
  calls_.push_back("autostart_enabled");
  // Query failures and change failures are switched separately; either way the call is recorded
  // first.
  if (fail_autostart_query_) return Error{"query failed"};
  return autostart_;
}

Result<void> FakeHost::enable_autostart() {
  std::lock_guard lock(mutex_);
  calls_.push_back("enable_autostart");
  if (fail_autostart_changes_) return Error{"cannot change"};
  autostart_ = true;
  return {};
}

Result<void> FakeHost::disable_autostart() {
  std::lock_guard lock(mutex_);
  calls_.push_back("disable_autostart");
  if (fail_autostart_changes_) return Error{"cannot change"};
  autostart_ = false;
  return {};
}

Result<void> FakeHost::open_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  calls_.push_back("open_url " + url);
  opened_.push_back(url);
  return {};
}

void FakeHost::quit(int exit_code) {
  std::lock_guard lock(mutex_);
  // Only records the code, and a later call overwrites it.
  calls_.push_back("quit " + std::to_string(exit_code));
  quit_code_ = exit_code;
}

// ---- pages ----

std::string FakeHost::send_command(const std::string& window, const std::string& name,
                                   const std::string& payload) {
  host::CommandHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = command_handler_;
  }
  std::string answer;
  int answers = 0;
  host::PageCommand command;
  command.window = window;
  command.name = name;
  command.payload = payload;
  // resolve and reject capture locals by reference and count every answer, so only answers given
  // before the handler returns are seen. Resolving twice gives "answered 2 times"; resolving once
  // gives "resolve:" plus the JSON.
  command.resolve = [&](const std::string& json) {
    answer = "resolve:" + json;
    ++answers;
  };
  command.reject = [&](const std::string& error) {
    answer = "reject:" + error;
    ++answers;
  };
  // A missing handler, or one that returns false, gives "unhandled" even if it already answered.
  if (!handler || !handler(command)) return "unhandled";
  if (answers != 1) return "answered " + std::to_string(answers) + " times";
  return answer;
}

void FakeHost::load_page(const std::string& label, host::PageLoad load, const std::string& url) {
  std::function<void(host::PageLoad, const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    FakeWindow* w = find(label);
    if (!w) return;
    // Only a Started load moves the window's address; other load kinds just reach the on_page_load
    // hook.
    if (load == host::PageLoad::Started) w->url = url;
    hook = w->settings.on_page_load;
  }
  if (hook) hook(load, url);
}

bool FakeHost::try_navigation(const std::string& label, const std::string& url) {
  std::function<bool(const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    FakeWindow* w = find(label);
    if (!w) return false;
    hook = w->settings.on_navigation;
  }
  // Without an on_navigation hook every URL is allowed.
  const bool allowed = !hook || hook(url);
  if (allowed) {
    std::lock_guard lock(mutex_);
    // The window is looked up again because the hook ran unlocked and may have destroyed it. In
    // that case the address is left alone, but true is still returned.
    if (FakeWindow* w = find(label)) w->url = url;
  }
  return allowed;
}

void FakeHost::request_new_window(const std::string& label, const std::string& url) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    FakeWindow* w = find(label);
    if (!w) return;
    hook = w->settings.on_new_window;
  }
  // Only hands the URL to on_new_window; the fake creates no window itself.
  if (hook) hook(url);
}

// ---- recorded state and settings ----

std::vector<std::string> FakeHost::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}
void FakeHost::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}
std::optional<FakeWindow> FakeHost::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  // Returns a copy, so later changes made by the host do not show in it.
  return it->second;
}
std::vector<std::string> FakeHost::window_labels() const {
  std::lock_guard lock(mutex_);
  // Labels in creation order, without destroyed windows.
  return order_;
}
std::vector<Notification> FakeHost::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}
std::vector<std::string> FakeHost::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_;
}
std::vector<std::string> FakeHost::hotkeys() const {
  std::lock_guard lock(mutex_);
  return hotkeys_;
}
std::optional<host::TraySettings> FakeHost::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}
std::optional<int> FakeHost::quit_code() const {
  std::lock_guard lock(mutex_);
  return quit_code_;
}
bool FakeHost::autostart() const {
  std::lock_guard lock(mutex_);
  return autostart_;
}
void FakeHost::set_monitor(std::optional<host::Monitor> monitor) {
  std::lock_guard lock(mutex_);
  monitor_ = monitor;
}
void FakeHost::fail_window_creation(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  fail_window_ = std::move(message);
}
void FakeHost::fail_tray_creation(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  fail_tray_ = std::move(message);
}
void FakeHost::fail_autostart_changes(bool fail) {
  std::lock_guard lock(mutex_);
  fail_autostart_changes_ = fail;
}
void FakeHost::fail_autostart_query(bool fail) {
  std::lock_guard lock(mutex_);
  fail_autostart_query_ = fail;
}
void FakeHost::fail_tray_mark_reads(bool fail) {
  std::lock_guard lock(mutex_);
  fail_mark_reads_ = fail;
}
void FakeHost::set_inline_tasks(bool on) {
  std::lock_guard lock(mutex_);
  inline_tasks_ = on;
}
void FakeHost::set_window_event_handler(
    std::function<void(const std::string&, host::WindowEvent&)> handler) {
  std::lock_guard lock(mutex_);
  window_event_handler_ = std::move(handler);
}
void FakeHost::set_command_handler(host::CommandHandler handler) {
  std::lock_guard lock(mutex_);
  command_handler_ = std::move(handler);
}

}  // namespace tolvenar::fakes
