// The part of a window manager the end-to-end tests need, as a program of its own on the
// test display: it takes the windows' requests (map, configure, circulate) as a window
// manager does and carries them out as asked, except that it minimizes as ICCCM says. A
// window that asks to be iconified, or is mapped asking to begin iconic, is kept off the
// screen in the iconic state (WM_STATE) until it is mapped again (brought back) or withdrawn
// (hidden). Nothing is reparented or decorated. Prints "ready" once it manages the display.
//
// With "--hidden-state" it also marks a minimized window hidden in its _NET_WM_STATE, as
// most desktops' window managers do, and says so in the root window's _NET_SUPPORTED (the
// toolkit then takes a window's being minimized from that mark, not from its unmapping).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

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

// The window manager's extended hints, for "--hidden-state": a check window that names
// itself (_NET_SUPPORTING_WM_CHECK, on the root and on itself) and the states it supports.
struct NetHints {
  Atom net_wm_state = None, hidden = None;

  void announce(Display* display, Window root) {
    net_wm_state = XInternAtom(display, "_NET_WM_STATE", False);
    hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
    const Atom check_atom = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Window check = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
    for (Window w : {root, check})
      XChangeProperty(display, w, check_atom, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&check), 1);
    Atom supported[] = {net_wm_state, hidden};
    XChangeProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(supported), 2);
  }
  // Marks the window hidden, or clears its states (only a minimized window's are touched,
  // and it has no other state here).
  void set_hidden(Display* display, Window window, bool on) const {
    if (net_wm_state == None) return;
    XChangeProperty(display, window, net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&hidden), on ? 1 : 0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  // A window that went away between two requests is no error here.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
  NetHints hints;
  if (argc > 1 && std::strcmp(argv[1], "--hidden-state") == 0) hints.announce(display, root);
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
        const long state = wm_state(display, window, state_atom);
        if (state == WithdrawnState && asks_to_begin_iconic(display, window)) {
          set_wm_state(display, window, state_atom, IconicState);
          hints.set_hidden(display, window, true);
        } else {
          set_wm_state(display, window, state_atom, NormalState);
          if (state == IconicState) hints.set_hidden(display, window, false);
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
          hints.set_hidden(display, event.xclient.window, true);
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
