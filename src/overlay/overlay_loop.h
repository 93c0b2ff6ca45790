// The overlay loop: follows the game's Live Client Data service for the whole life of the
// process, brings the quick-build card over a Mayhem game, samples the game for the win
// model every SAMPLE_INTERVAL of game time and ends the session when the game is over.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/live_data.h"
#include "host/host.h"
#include "net/json.h"

namespace tolvenar::overlay {

inline constexpr double SAMPLE_INTERVAL = 15;  // s of game time between samples
// Age at which the stored "/data/overlay.json" document is read again.
inline constexpr std::chrono::seconds BUILDS_MAX_AGE{3600};
// Sleep after a cycle that ends with the overlay inactive, or active in all-game mode.
inline constexpr std::chrono::seconds OVERLAY_PERIOD{5};
// Sleep after a cycle that ends with the overlay active in smart mode.
inline constexpr std::chrono::seconds OVERLAY_SMART_PERIOD{2};
// How long the game's service may stay silent during a session before the session ends;
// a shorter outage (a loading hitch, a busy machine) keeps the session, its samples and its
// window. Once the game has reported its end, the first silence ends the session.
inline constexpr std::chrono::seconds LIVE_SILENCE_GRACE{15};
// "gameMode" of a Mayhem game.
inline constexpr std::string_view MAYHEM_GAME_MODE = "KIWI";

inline constexpr std::string_view HINT_TITLE = "Your quick build is on screen";
inline constexpr std::string_view HINT_BODY =
    "It shows over League in Borderless or Windowed mode. Ctrl+Shift+O hides it, and the tray "
    "menu turns it off.";

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// What one cycle works with: the service (one local agent for the whole run) and the
// monotonic clock that dates the stored overlay.json document and times the service's
// silences.
struct OverlayServices {
  LiveAgent live;
  MonotonicClock now = [] { return std::chrono::steady_clock::now(); };
};

// The settings window "overlay" is created with: transparent, undecorated, always on
// top, never focused, no taskbar button, no shadow, hidden until placed and shown.
host::WindowSettings overlay_window_settings(const AppHandle& app);

// "window.showBuild(" + the compact BuildView {"build", "patch", "site"} + ")" for an entry
// of the overlay.json `document`.
std::string build_view_script(const Json& entry, const Json& document);

// One cycle of the loop; returns how long to sleep before the next.
std::chrono::seconds overlay_cycle(const AppHandle& app, const OverlayServices& services);

// The loop: cycles and sleeps, forever.
[[noreturn]] void run_overlay_loop(const AppHandle& app);

// Body of the overlay thread.
[[noreturn]] void overlay_thread(const AppHandle& app);

}  // namespace tolvenar::overlay
