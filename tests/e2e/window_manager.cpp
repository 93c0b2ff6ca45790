// The part of a window manager the end-to-end tests need, as a program of its own on the
// test display: it takes the windows' requests (map, configure, circulate) as a window
// manager does and carries them out as asked, except that it minimizes as ICCCM says. A
// window that asks to be iconified, or is mapped asking to begin iconic, is kept off the
// screen in the iconic state (WM_STATE) until it is mapped again (brought back) or withdrawn
// (hidden). Nothing is reparented or decorated. Prints "ready" once it manages the display.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

namespace {

long wm_state(Display* display, Window window, Atom state_atom) {
  Atom type;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  long state = WithdrawnState;
  if (XGetWindowProperty(display, window, state_atom, 0, 2, False, state_atom, &type, &format,
                         &items, &after, &data) == Success &&
      data && format == 32 && items >= 1)
    state = reinterpret_cast<long*>(data)[0];
  if (data) XFree(data);
  return state;
}

void set_wm_state(Display* display, Window window, Atom state_atom, long state) {
  long data[2] = {state, None};
  XChangeProperty(display, window, state_atom, state_atom, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(data), 2);
}

bool asks_to_begin_iconic(Display* display, Window window) {
  bool iconic = false;
  if (XWMHints* hints = XGetWMHints(display, window)) {
    iconic = (hints->flags & StateHint) && hints->initial_state == IconicState;
    XFree(hints);
  }
  return iconic;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  // A window that went away between two requests is no error here.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);

  const Atom state_atom = XInternAtom(display, "WM_STATE", False);
  const Atom change_state = XInternAtom(display, "WM_CHANGE_STATE", False);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);  // ends the program when the display goes
    switch (event.type) {
      case MapRequest: {
        const Window window = event.xmaprequest.window;
        // A withdrawn window begins as its hints ask; an iconic one that is mapped again is
        // brought back.
        if (wm_state(display, window, state_atom) == WithdrawnState &&
            asks_to_begin_iconic(display, window)) {
          set_wm_state(display, window, state_atom, IconicState);
        } else {
          set_wm_state(display, window, state_atom, NormalState);
          XMapWindow(display, window);
        }
        break;
      }
      case ConfigureRequest: {
        const XConfigureRequestEvent& request = event.xconfigurerequest;
        XWindowChanges changes{
            request.x,     request.y,     request.width, request.height, request.border_width,
            request.above, request.detail};
        XConfigureWindow(display, request.window, static_cast<unsigned>(request.value_mask),
                         &changes);
        break;
      }
      case CirculateRequest:
        if (event.xcirculaterequest.place == PlaceOnTop) {
          XRaiseWindow(display, event.xcirculaterequest.window);
        } else {
          XLowerWindow(display, event.xcirculaterequest.window);
        }
        break;
      case ClientMessage:
        if (event.xclient.message_type == change_state && event.xclient.data.l[0] == IconicState) {
          set_wm_state(display, event.xclient.window, state_atom, IconicState);
          XUnmapWindow(display, event.xclient.window);
        }
        break;
      case UnmapNotify:
        // The client's own withdrawal comes as a synthetic event.
        if (event.xunmap.send_event) XDeleteProperty(display, event.xunmap.window, state_atom);
        break;
      default:
        break;
    }
    XFlush(display);
  }
}
