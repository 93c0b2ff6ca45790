// The desktop platform as the rest of the program sees it.
//
// Nothing above this seam includes a GTK, WebKit or X11 header. The real implementation
// lives in host/gtk; tests use the recording fake in tests/fakes. Every window operation
// may be called from any thread (the host runs it on the main thread) and reports only
// whether it worked; callers ignore failures where the program says so.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tolvenar::host {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// An RGBA image: rows top to bottom, 4 bytes per pixel (red, green, blue, alpha).
struct Image {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // Not empty, and exactly width x height pixels.
  bool usable() const {
    return width != 0 && height != 0 && rgba.size() == std::size_t{width} * height * 4;
  }
};

struct LogicalSize {
  double width = 0, height = 0;
};
struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
};
struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
};
struct Monitor {
  PhysicalPosition position;
  PhysicalSize size;
  double scale = 1.0;
};

// Unreachable: the top frame's document could not be fetched because its server could not
// be reached (no network, the name does not resolve, the connection is refused or times
// out). A window whose page-load hook is told shows no error page: it keeps what it showed
// unless the hook moves it. A load stopped on purpose (the content filter, a refused
// navigation, a cancelled or replaced load) is not told.
enum class PageLoad { Started, Finished, Unreachable };

// Restored: the window came back from being minimized (the user brought it back from the
// task bar, or the program unminimized it).
enum class WindowEventKind { CloseRequested, Destroyed, Restored };
struct WindowEvent {
  WindowEventKind kind = WindowEventKind::CloseRequested;
  // For CloseRequested: a handler sets this to keep the window open.
  bool prevent_close = false;
};

// Everything a window can be created with. Defaults are the platform's defaults.
struct WindowSettings {
  std::string label;
  // Either an embedded page by relative path, query allowed ("index.html?path=%2F"), ...
  std::string page;
  // ... or an outside URL (used only when `page` is empty).
  std::string url;
  std::string title;
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  bool centered = false;
  std::optional<Rgba> background;  // window and web view
  bool visible = true;
  bool focused = true;    // takes the focus when created
  bool focusable = true;  // false: clicks never activate it
  bool decorations = true;
  bool transparent = false;  // window and page background
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;
  bool closable = true;
  // Runs at document start in every new document of the top-level frame only.
  std::string init_script;

  std::function<void(PageLoad, const std::string& url)> on_page_load;
  // Return false to cancel the navigation. Absent: allow.
  std::function<bool(const std::string& url)> on_navigation;
  // With a navigation hook: the hosts ("example.org") whose http and https documents the hook
  // lets into the top frame. The web engine cannot tell a frame's own loads from the page's
  // loads that no user action started (a script, a refresh); when this is set, those are let
  // through, and in the top frame a document of any host not listed is stopped before its
  // request goes out and put to the hook instead (where the engine cannot keep that filter,
  // each top-frame document is put to the hook when its answer comes, before it is shown).
  // Unset: every navigation is put to the hook, frames' included.
  std::optional<std::vector<std::string>> top_frame_hosts;
  // Told about a page's request for a new window; the request is always refused.
  std::function<void(const std::string& url)> on_new_window;
  // This window's own event hook, called after the application-wide handler.
  std::function<void(WindowEvent&)> on_window_event;
};

// A call from an embedded page through the command bridge. Answer exactly once.
struct PageCommand {
  std::string window;   // label of the calling window
  std::string name;     // command name
  std::string payload;  // the argument as JSON text
  std::function<void(const std::string& json)> resolve;
  std::function<void(const std::string& error)> reject;
};
// Returns false when the command is not one of the program's; the host then refuses it.
using CommandHandler = std::function<bool(PageCommand&)>;

struct MenuEntry {
  enum class Kind { Item, Check, Separator, Submenu };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;             // Check only
  std::vector<MenuEntry> children;  // Submenu only
};

enum class TrayIconEvent { LeftClick, RightClick, DoubleClick, Other };

struct TraySettings {
  Image icon;
  // The same icon at larger sizes, offered beside it to panels that draw it larger.
  std::vector<Image> larger_icons;
  std::string tooltip;
  std::vector<MenuEntry> menu;
  // The mark of a check item is already flipped when its event arrives.
  std::function<void(const std::string& id)> on_menu;
  std::function<void(TrayIconEvent)> on_icon;
  // Whether a panel of the desktop shows the icon: told on the main thread once that is
  // first known after creation, then at every change (panels and hosts coming and going).
  std::function<void(bool shown)> on_shown;
};

enum class HotkeyState { Pressed, Released };

// The one internal origin embedded pages are served from: a window's page "index.html?x=1"
// is loaded from "tolvenar://app/index.html?x=1". Pages of this origin alone get the command
// bridge (window.__TOLVENAR__.invoke(name, args), a Promise).
inline constexpr const char* kPageScheme = "tolvenar";
inline constexpr const char* kPageHost = "app";
inline constexpr const char* kPageOrigin = "tolvenar://app";

class Host {
 public:
  virtual ~Host() = default;

  // Windows. create_window waits for the main thread when called from another thread.
  virtual Result<void> create_window(const WindowSettings& settings) = 0;
  virtual bool window_exists(const std::string& label) = 0;
  virtual bool navigate(const std::string& label, const std::string& url) = 0;
  // Loads the window's page again: a new document, and the page-load hooks run again.
  virtual bool reload(const std::string& label) = 0;
  // Fire and forget: the script's result is not awaited.
  virtual bool evaluate_script(const std::string& label, const std::string& script) = 0;
  virtual bool show(const std::string& label) = 0;
  virtual bool hide(const std::string& label) = 0;
  virtual bool focus(const std::string& label) = 0;
  virtual bool unminimize(const std::string& label) = 0;
  // Minimizes the window; a hidden window is shown minimized (in the task bar, not on the
  // screen).
  virtual bool minimize(const std::string& label) = 0;
  // Whether the window is shown, minimized or not; false when hidden or absent.
  virtual bool is_visible(const std::string& label) = 0;
  // Asks the window to close: the window-event handlers see a close request first.
  virtual bool close(const std::string& label) = 0;
  virtual bool destroy(const std::string& label) = 0;
  virtual bool set_ignore_cursor_events(const std::string& label, bool ignore) = 0;
  virtual bool set_always_on_top(const std::string& label, bool on_top) = 0;
  virtual bool set_size(const std::string& label, PhysicalSize size) = 0;
  virtual bool set_position(const std::string& label, PhysicalPosition position) = 0;
  virtual std::optional<Monitor> current_monitor(const std::string& label) = 0;

  // Main-thread tasks. run_on_main waits for the task; on the main thread it runs in place.
  virtual bool post(std::function<void()> task) = 0;
  virtual void run_on_main(const std::function<void()>& task) = 0;
  virtual bool on_main_thread() const = 0;

  // Tray.
  virtual Result<void> create_tray(TraySettings settings) = 0;
  virtual std::optional<bool> tray_item_checked(const std::string& id) = 0;
  virtual Result<void> set_tray_item_checked(const std::string& id, bool checked) = 0;
  // Whether a panel shows the tray icon now; false before the tray exists and whenever no
  // panel shows it. Taken as shown from the tray's creation until the desktop first
  // answers (TraySettings::on_shown tells that answer and every change).
  virtual bool tray_icon_shown() = 0;
  // Puts a button over the window's page that opens the tray's menu (the same entries,
  // marks and handler: no second menu), or takes it away. False when the window or the
  // tray does not exist.
  virtual bool show_tray_menu_in_window(const std::string& label, bool shown) = 0;

  // Desktop notification with a title and a body; never blocks, failures dropped.
  virtual void notify(const std::string& title, const std::string& body) = 0;

  // Global hot keys, written like "Ctrl+Shift+O". Presses reach the handler given at start.
  virtual Result<void> register_hotkey(const std::string& accelerator) = 0;
  virtual Result<void> unregister_hotkey(const std::string& accelerator) = 0;

  // Start at login with the single argument "--hidden".
  virtual Result<bool> autostart_enabled() = 0;
  virtual Result<void> enable_autostart() = 0;
  virtual Result<void> disable_autostart() = 0;

  // Opens a URL with the system's default handler.
  virtual Result<void> open_url(const std::string& url) = 0;

  // Ends the event loop; the window-state store writes its file and the process exits.
  virtual void quit(int exit_code) = 0;
};

// What the process entry hands to the host when it starts the application.
struct AppConfig {
  std::string app_id;  // the application identifier (config/identity.h); empty: that one
  std::vector<std::string> args;
  std::filesystem::path config_dir;  // holds ".window-state.json"
  // The labels of the windows the program makes: the window-state store keeps no other
  // label it reads from its file. Empty: every label is kept.
  std::vector<std::string> window_labels;
  std::optional<Image> default_icon;
  // The default icon at larger sizes: windows offer them beside it.
  std::vector<Image> larger_icons;
  // A certificate (PEM file) the web views accept for one host although no trusted
  // authority signed it. Unset in the program; builds for tests point it at their site.
  struct TrustedCertificate {
    std::string host;
    std::filesystem::path pem_file;
  };
  std::optional<TrustedCertificate> trusted_certificate;

  // Serves an embedded file for a request path ("/index.html?x" etc.).
  struct Asset {
    int status = 200;
    std::string content_type;
    std::string body;
    std::string content_security_policy;  // empty: no header
  };
  std::function<std::optional<Asset>(const std::string& path)> serve_asset;

  std::function<void(const std::vector<std::string>& args, const std::string& cwd)>
      on_second_instance;
  std::function<Result<void>(Host&)> setup;
  std::function<void(const std::string& label, WindowEvent&)> on_window_event;
  CommandHandler on_command;
  std::function<void(const std::string& accelerator, HotkeyState)> on_hotkey;
};

}  // namespace tolvenar::host
