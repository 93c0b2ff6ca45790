// The overlay window's placement and pick mode, the overlay settings the tray shows, and
// the end of an overlay session.
#pragma once

#include <cstdint>
#include <string_view>

#include "main/app.h"

namespace tolvenar::overlay {

inline constexpr double OVERLAY_WIDTH = 290;   // logical pixels
inline constexpr double OVERLAY_HEIGHT = 560;  // logical pixels
inline constexpr double OVERLAY_MARGIN = 16;   // logical pixels from the monitor's edge
inline constexpr std::string_view OVERLAY_HOTKEY = "Ctrl+Shift+O";

// Not `overlayOff`, and not `overlayAllGame`, read under the settings lock.
bool overlay_enabled(const AppHandle& app);
bool overlay_smart(const AppHandle& app);

// Sets pick mode; on a change, the overlay window's click-through and the page follow.
void set_picking(const AppHandle& app, bool on);

// Sizes window "overlay" and puts it at the chosen side of its monitor, vertically centred.
void place_overlay(const AppHandle& app);

// Ends the overlay's session: clears `active` and `shown`, takes the samples and the
// result, removes the hot key and destroys window "overlay".
void end_game(const AppHandle& app);

}  // namespace tolvenar::overlay
