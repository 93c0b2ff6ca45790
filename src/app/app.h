// The application handle: the desktop host and the four managed states, shared by every
// closure and thread of the program. Each state lives until the process ends; closures
// and threads hold their own copy of the handle (a shared pointer), never a bare one.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/companion_state.h"
#include "app/overlay_state.h"
#include "app/sharing_state.h"
#include "app/store.h"
#include "host/host.h"

namespace tolvenar {

// A record and the mutex that guards it.
template <typename T>
struct Guarded {
  std::mutex mutex;
  T value;  // guarded by mutex
};

// What the shell follows of the tray icon for the main window's sake.
struct TrayPresence {
  // The start-up grace is over: a panel has had its chance to show the icon.
  bool grace_over = false;
  // The program minimized the main window for want of an icon, and nobody has brought the
  // window back since: a panel that shows the icon takes it back to the tray.
  bool minimized_by_program = false;
};

struct App;
using AppHandle = std::shared_ptr<App>;

struct App {
  explicit App(host::Host& h) : host(h) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  host::Host& host;
  // The application's default window icon, which the tray shows, and the same icon at
  // larger sizes, which the tray offers beside it.
  std::optional<host::Image> icon;
  std::vector<host::Image> larger_icons;
  // The managed states, in the order the setup step fills them.
  Store store;
  Guarded<overlay::State> overlay;
  Guarded<companion::State> companion;
  sharing::Sharing sharing;
  // Shows a script in window "companion", creating the window when needed. The companion
  // module provides it at setup, before any thread starts; other features (the overlay's
  // review at the end of a game) reach the companion's window through it.
  std::function<void(const AppHandle& app, const std::string& script)> show_in_companion;
  // Where the main window goes as panels show the tray icon or stop showing it.
  Guarded<TrayPresence> tray_presence;
};

// Window labels.
inline constexpr std::string_view MAIN_WINDOW = "main";
inline constexpr std::string_view COMPANION_WINDOW = "companion";
inline constexpr std::string_view OVERLAY_WINDOW = "overlay";
inline constexpr std::string_view SHARE_WINDOW = "share";

}  // namespace tolvenar
