#include "host/gtk/placement.h"

#include <algorithm>

namespace tolvenar::host::gtk {

namespace {

// The room left for a frame not known yet: more than the title bar and borders the common
// window managers draw (xfwm4 34 pixels in all, openbox 25, across 10 and 2).
constexpr GdkPoint kFrameRoom{16, 48};

long long area_of(const GdkRectangle& r) { return static_cast<long long>(r.width) * r.height; }

// The value limited to [least, most], and to no less than `least` where `most` is smaller.
int within(int value, int least, int most) {
  return std::clamp(value, least, std::max(least, most));
}

}  // namespace

Fitted fit_to_monitors(const WindowGeometry& g, int width, int height, const FrameExtents& frame,
                       GdkPoint minimum) {
  GdkDisplay* display = gdk_display_get_default();
  const int n = gdk_display_get_n_monitors(display);
  const int frame_width = frame.left + frame.right, frame_height = frame.top + frame.bottom;
  GdkMonitor* best = nullptr;
  long long best_overlap = 0;
  for (int i = 0; i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area, common;
    gdk_monitor_get_geometry(monitor, &area);
    const GdkRectangle window{g.x, g.y, g.width + frame_width, g.height + frame_height};
    if (!gdk_rectangle_intersect(&window, &area, &common)) continue;
    if (area_of(common) > best_overlap) {
      best = monitor;
      best_overlap = area_of(common);
    }
  }
  const bool on_screen = best != nullptr;
  if (!best) best = primary_monitor(display);
  if (!best) return Fitted{width, height, std::nullopt};

  GdkRectangle work;
  gdk_monitor_get_workarea(best, &work);
  const int min_width = std::max(1, minimum.x), min_height = std::max(1, minimum.y);
  Fitted fitted{within(g.width, min_width, work.width - frame_width),
                within(g.height, min_height, work.height - frame_height), std::nullopt};
  if (!on_screen) return fitted;
  // Whole inside when the monitors' work areas together cover every pixel of the frame.
  const GdkRectangle window{g.x, g.y, fitted.width + frame_width, fitted.height + frame_height};
  long long covered = 0;
  for (int i = 0; i < n; ++i) {
    GdkRectangle area, common;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    if (gdk_rectangle_intersect(&window, &area, &common)) covered += area_of(common);
  }
  if (covered >= area_of(window)) {
    fitted.position = GdkPoint{g.x, g.y};
  } else {
    // A frame larger than the work area (the minimum size allows no less) keeps its top
    // left corner, and with it the title bar, inside.
    fitted.position =
        GdkPoint{std::max(work.x, std::min(g.x, work.x + work.width - window.width)),
                 std::max(work.y, std::min(g.y, work.y + work.height - window.height))};
  }
  return fitted;
}

GdkMonitor* primary_monitor(GdkDisplay* display) {
  // Under Xvfb and some X servers no monitor is marked primary.
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

GdkPoint fit_default_size(int width, int height, GdkPoint minimum) {
  GdkMonitor* monitor = primary_monitor(gdk_display_get_default());
  if (!monitor) return GdkPoint{width, height};
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  // Room is left for a frame as large as desktops draw (title bar and borders); once the
  // window is mapped the real frame is known. Some window managers (xfwm4) maximize a window
  // mapped as large as the work area, or larger, and do so again each time it is shown: left
  // room, it is shown as it is.
  const int min_width = std::max(1, minimum.x), min_height = std::max(1, minimum.y);
  return GdkPoint{within(width, min_width, work.width - kFrameRoom.x),
                  within(height, min_height, work.height - kFrameRoom.y)};
}

void fit_when_mapped(Placement& placement) { placement.kind = Placement::kFit; }

void return_when_mapped(GtkWidget* window, Placement& placement, GdkPoint frame) {
  if (placement.by_program) return;
  // The toolkit forgets an unmapped window's place: mapped again, the window would be left
  // where the window manager puts a new one, which keeps it whole on the screen or places
  // it anew. Asked for before the mapping, the place comes with the window.
  gtk_window_move(GTK_WINDOW(window), frame.x, frame.y);
  placement.kind = Placement::kReturn;
  placement.frame = frame;
}

void placed_by_program(GtkWidget* window, Placement& placement) {
  if (gtk_widget_get_mapped(window)) return;
  placement.kind = Placement::kNothing;
  placement.by_program = true;
}

void place_mapped(GtkWidget* widget, Placement& placement) {
  const Placement now = placement;
  placement = Placement{};
  GdkWindow* window = gtk_widget_get_window(widget);
  if (now.kind == Placement::kNothing || !window) return;
  if (gdk_window_get_state(window) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))
    return;
  GdkRectangle frame;
  gdk_window_get_frame_extents(window, &frame);
  if (now.kind == Placement::kReturn) {
    // A window manager may still keep a window it maps whole on the screen, or inside the
    // work area, whatever place was asked: the user's place is asked for once more.
    if (frame.x != now.frame.x || frame.y != now.frame.y)
      gtk_window_move(GTK_WINDOW(widget), now.frame.x, now.frame.y);
    return;
  }
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  const int width = gdk_window_get_width(window), height = gdk_window_get_height(window);
  const FrameExtents extents{x - frame.x, frame.x + frame.width - x - width, y - frame.y,
                             frame.y + frame.height - y - height};
  GtkRequisition minimum;
  gtk_widget_get_preferred_size(widget, &minimum, nullptr);
  const Fitted fitted = fit_to_monitors(WindowGeometry{frame.x, frame.y, width, height}, width,
                                        height, extents, GdkPoint{minimum.width, minimum.height});
  if (!fitted.position) return;
  if (fitted.position->x != frame.x || fitted.position->y != frame.y)
    gtk_window_move(GTK_WINDOW(widget), fitted.position->x, fitted.position->y);
  if (fitted.width != width || fitted.height != height)
    gtk_window_resize(GTK_WINDOW(widget), fitted.width, fitted.height);
}

}  // namespace tolvenar::host::gtk
