// The part of a window manager the end-to-end tests need: minimizing. A window that asks
// to be iconified, or is mapped asking to begin iconic, is taken off the screen and counts
// as minimized until it is mapped again (brought back) or withdrawn (hidden).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "desktop.h"
#include "x_errors.h"

namespace tolvenar::e2e {

void Desktop::handle_x_events() {
  auto* display = static_cast<Display*>(display_);
  const QuietErrors quiet(display);  // a window that went away meanwhile is no error here
  const Atom change_state = XInternAtom(display, "WM_CHANGE_STATE", False);
  auto iconify = [&](Window window) {
    XUnmapWindow(display, window);
    if (std::find(iconified_.begin(), iconified_.end(), window) == iconified_.end())
      iconified_.push_back(window);
  };
  while (XPending(display)) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == ClientMessage && event.xclient.message_type == change_state &&
        event.xclient.data.l[0] == IconicState) {
      iconify(event.xclient.window);
    } else if (event.type == UnmapNotify && event.xunmap.send_event) {
      std::erase(iconified_, event.xunmap.window);  // withdrawn: hidden, not minimized
    } else if (event.type == MapNotify) {
      const Window window = event.xmap.window;
      if (std::erase(iconified_, window) > 0) continue;  // brought back from the task bar
      if (XWMHints* hints = XGetWMHints(display, window)) {
        // Mapped out of the withdrawn state: it may ask to begin iconic.
        if ((hints->flags & StateHint) && hints->initial_state == IconicState) iconify(window);
        XFree(hints);
      }
    }
  }
}

bool Desktop::minimized(unsigned long window) {
  handle_x_events();
  return std::find(iconified_.begin(), iconified_.end(), window) != iconified_.end();
}

}  // namespace tolvenar::e2e
