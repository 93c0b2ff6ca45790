// What the X server sees of the host's windows: their ids, properties and geometry.
// Include after GoogleTest: X11's macros (None, Bool, ...) clash with its names.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace tolvenar::host::test {

inline Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

inline ::Window xid(GtkWindow* window) {
  return gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window)));
}

inline std::vector<long> long_property(::Window w, const char* name, Atom type, long length = 64) {
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(xdisplay(), w, XInternAtom(xdisplay(), name, False), 0, length, False,
                         type, &actual, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    auto* values = reinterpret_cast<long*>(data);
    out.assign(values, values + count);
  }
  if (data) XFree(data);
  return out;
}

inline std::vector<std::string> net_wm_state(::Window w) {
  std::vector<std::string> names;
  for (long atom : long_property(w, "_NET_WM_STATE", XA_ATOM)) {
    char* name = XGetAtomName(xdisplay(), static_cast<Atom>(atom));
    names.emplace_back(name);
    XFree(name);
  }
  return names;
}

inline std::string net_wm_name(::Window w) {
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(xdisplay(), w, XInternAtom(xdisplay(), "_NET_WM_NAME", False), 0, 1024,
                         False, XInternAtom(xdisplay(), "UTF8_STRING", False), &actual, &format,
                         &count, &after, &data) == Success &&
      data) {
    out.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) XFree(data);
  return out;
}

struct XGeometry {
  int x, y, width, height, depth;
};
inline XGeometry x_geometry(::Window w) {
  XWindowAttributes attributes;
  XGetWindowAttributes(xdisplay(), w, &attributes);
  int x = 0, y = 0;
  ::Window child;
  XTranslateCoordinates(xdisplay(), w, DefaultRootWindow(xdisplay()), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height, attributes.depth};
}

// The window's frame, when a window manager put it in one: the window's ancestor that is a
// child of the root window (the window itself when it is one).
// A frame the window manager has just taken away counts as none.
inline XGeometry frame_geometry(::Window w) {
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  for (;;) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(xdisplay(), w, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    w = parent;
  }
  XGeometry g = x_geometry(w);
  if (gdk_x11_display_error_trap_pop(display) != 0) g = XGeometry{0, 0, 0, 0, 0};
  return g;
}

inline int input_rectangles(::Window w) {
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(xdisplay(), w, ShapeInput, &count, &ordering);
  if (rects) XFree(rects);
  return count;
}

inline bool mapped(GtkWindow* w) { return w && gtk_widget_get_mapped(GTK_WIDGET(w)); }

}  // namespace tolvenar::host::test
