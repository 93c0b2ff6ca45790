// Where the host's windows go on the desktop: stored geometry fitted to the monitors there
// are now, the frame of every window the program places itself kept inside its monitor's
// work area (the monitor less the desktop's panels), and a hidden window shown again
// exactly where it was.
//
// A window's frame (the window manager's title bar and borders) is known only once the
// window is on the screen, so a placement is checked again when the window is mapped.
// Positions are those of the frame's top-left corner, as the toolkit reports and takes
// them (north-west gravity); sizes are the window's own, without the frame.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "host/gtk/window_state.h"

namespace tolvenar::host::gtk {

// What is to happen to a window at its next mapping (kept with the window).
struct Placement {
  enum Kind { kNothing, kFit, kReturn } kind = kNothing;
  GdkPoint frame{0, 0};     // kReturn: where the frame goes
  bool by_program = false;  // placed by the program since the window was last mapped
};

// The frame's width on each side of a window.
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};

// Stored geometry made to fit the monitors the desktop has now.
struct Fitted {
  int width = 0, height = 0;
  std::optional<GdkPoint> position;  // none: the window's own placement
};

// The size no larger than the work area of the monitor the window lies on most (the
// primary one when it lies on none) allows with the frame, yet no smaller than `minimum`,
// and the position kept when the frame lies whole inside the monitors' work areas; a window
// partly outside them is brought into that monitor's work area, one on none of the monitors
// keeps no position. Without any monitor the stored geometry is not used: `width` and
// `height` are the program's own.
Fitted fit_to_monitors(const WindowGeometry& g, int width, int height,
                       const FrameExtents& frame = {}, GdkPoint minimum = {1, 1});

// The primary monitor, or the first where none is marked primary; none without monitors.
GdkMonitor* primary_monitor(GdkDisplay* display);

// A window's size of its own such that, with room for a frame, it fits the work area of the
// primary monitor (or the first), yet no smaller than `minimum`: as near as can be told
// before the window is on the screen and its frame is known. A size that fits is kept.
GdkPoint fit_default_size(int width, int height, GdkPoint minimum);

// At its next mapping the window's frame is brought inside the work area (for a window the
// program has just placed: centred, or at a stored position).
void fit_when_mapped(Placement& placement);

// Before a hidden window is shown again: it is asked to come back with its frame at `frame`
// and, should the window manager place it elsewhere, moved there once it is mapped.
void return_when_mapped(GtkWidget* window, Placement& placement, GdkPoint frame);

// The program sets the window's size or position itself: while the window is off the
// screen, nothing above overrides that at its next mapping.
void placed_by_program(GtkWidget* window, Placement& placement);

// From the window's map handler: carries out what the calls above asked for.
void place_mapped(GtkWidget* window, Placement& placement);

}  // namespace tolvenar::host::gtk
