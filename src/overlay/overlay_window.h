// The overlay window: visibility and pick mode at each tick, placement on its monitor, the
// card replayed after each page load, the hot key, and the end of an overlay session with
// its post-game review.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/live_data.h"
#include "host/host.h"

namespace tolvenar::overlay {

inline constexpr double OVERLAY_WIDTH = 290;   // logical pixels
inline constexpr double OVERLAY_HEIGHT = 560;  // logical pixels
inline constexpr double OVERLAY_MARGIN = 16;   // logical pixels from the monitor's edge
inline constexpr std::string_view OVERLAY_HOTKEY = "Ctrl+Shift+O";
// Player levels that bring an augment pick.
inline constexpr std::uint64_t AUGMENT_LEVELS[] = {1, 7, 11, 15};
inline constexpr double PICK_WINDOW = 30;   // s of game time a pick stays open
inline constexpr double START_WINDOW = 90;  // s of game time: the opening phase

// Not `overlayOff`, and not `overlayAllGame`, read under the settings lock.
bool overlay_enabled(const AppHandle& app);
bool overlay_smart(const AppHandle& app);

// One tick of an active overlay at game time `t`: reads the player list, opens a pick
// window when the player's level crosses an augment level, then sets pick mode and the
// automatic visibility decision.
void overlay_tick(const AppHandle& app, const LiveAgent& live, double t);

// Sets pick mode; on a change, the overlay window's click-through and the page follow.
void set_picking(const AppHandle& app, bool on);

// The script that tells the overlay's page which augments are taken (the ids in `taken`).
std::string mark_taken_script(const std::vector<std::int64_t>& taken);

// Applies an automatic visibility decision; a hot-key choice holds until the decision
// changes. The window is shown (placed first) or hidden only when the effective
// visibility changes.
void set_overlay_visible(const AppHandle& app, bool visible);

// Sizes window "overlay" and puts it at the chosen side of its monitor, vertically centred.
void place_overlay(const AppHandle& app);

// The page-load hook of window "overlay": after each finished load, the card again, and
// the pick that is open and the augments taken, if any.
void replay_build_script(const AppHandle& app, host::PageLoad event);

// The hot key's handler: a press while the overlay is active flips its visibility.
void on_overlay_hotkey(const AppHandle& app, const std::string& accelerator,
                       host::HotkeyState state);

// Registers OVERLAY_HOTKEY on the main thread and waits for it; the outcome is ignored.
void register_overlay_hotkey(const AppHandle& app);

// Ends the overlay's session: clears `active` and `shown`, takes the samples and the
// result, removes the hot key and destroys window "overlay"; a game whose last sample is
// at REVIEW_MIN_TIME or later gets its review in the companion window (when the companion
// is on). Of calls racing each other (tray and loop), only one ends the session.
void end_game(const AppHandle& app);

}  // namespace tolvenar::overlay
