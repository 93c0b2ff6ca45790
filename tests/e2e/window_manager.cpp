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
//
// With "--panel=N" it keeps the top N pixels of the screen for a panel: the work area
// (_NET_WORKAREA) is the screen below them. With "--frames" it puts each window it maps in a
// frame of its own (a title bar above, a border on the other sides, told in
// _NET_FRAME_EXTENTS) at the place the window asks for (north-west gravity), and keeps a
// window it maps whole inside the work area, as desktops' window managers do; a window that
// moves itself later is put where it asks. A withdrawn window leaves its frame and goes back
// to the root window where its frame was.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <vector>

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

// The window manager's extended hints: a check window that names itself
// (_NET_SUPPORTING_WM_CHECK, on the root and on itself) and the hints it supports.
struct NetHints {
  Atom net_wm_state = None, hidden = None;

  void announce(Display* display, Window root, const std::vector<Atom>& supported) {
    const Atom check_atom = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Window check = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
    for (Window w : {root, check})
      XChangeProperty(display, w, check_atom, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&check), 1);
    XChangeProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(supported.data()),
                    static_cast<int>(supported.size()));
  }
  // Marks the window hidden, or clears its states (only a minimized window's are touched,
  // and it has no other state here); only with "--hidden-state".
  void set_hidden(Display* display, Window window, bool on) const {
    if (hidden == None) return;
    XChangeProperty(display, window, net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&hidden), on ? 1 : 0);
  }
};

// "--frames": each managed window's frame, and the work area windows are mapped into.
struct Frames {
  static constexpr int kTitle = 30, kBorder = 4;
  bool on = false;
  int work_x = 0, work_y = 0, work_width = 0, work_height = 0;
  std::map<Window, Window> frame_of;  // window -> its frame

  // Tells the window where it is on the screen, as ICCCM asks after a move of its frame.
  static void tell_position(Display* display, Window window, int x, int y, int width, int height) {
    XEvent event{};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = window;
    event.xconfigure.window = window;
    event.xconfigure.x = x;
    event.xconfigure.y = y;
    event.xconfigure.width = width;
    event.xconfigure.height = height;
    XSendEvent(display, window, False, StructureNotifyMask, &event);
  }

  void frame(Display* display, Window root, Window window) {
    if (frame_of.count(window)) return;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a)) return;
    const int width = a.width + 2 * kBorder, height = a.height + kTitle + kBorder;
    // Whole inside the work area, the top left corner first when it is too large.
    const int x = std::max(work_x, std::min(a.x, work_x + work_width - width));
    const int y = std::max(work_y, std::min(a.y, work_y + work_height - height));
    const Window frame = XCreateSimpleWindow(display, root, x, y, static_cast<unsigned>(width),
                                             static_cast<unsigned>(height), 0, 0, 0x404040);
    XSelectInput(display, frame, SubstructureRedirectMask | SubstructureNotifyMask);
    XAddToSaveSet(display, window);
    XReparentWindow(display, window, frame, kBorder, kTitle);
    long extents[4] = {kBorder, kBorder, kTitle, kBorder};
    XChangeProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(extents), 4);
    XMapWindow(display, frame);
    frame_of[window] = frame;
    tell_position(display, window, x + kBorder, y + kTitle, a.width, a.height);
  }

  // The window's move or resize: its frame goes where it asks, its size is the one asked.
  bool configure(Display* display, const XConfigureRequestEvent& request) {
    auto it = frame_of.find(request.window);
    if (it == frame_of.end()) return false;
    Window root;
    int x, y, wx, wy;
    unsigned fw, fh, width, height, border, depth;
    XGetGeometry(display, it->second, &root, &x, &y, &fw, &fh, &border, &depth);
    XGetGeometry(display, request.window, &root, &wx, &wy, &width, &height, &border, &depth);
    if (request.value_mask & CWX) x = request.x;
    if (request.value_mask & CWY) y = request.y;
    if (request.value_mask & CWWidth) width = static_cast<unsigned>(request.width);
    if (request.value_mask & CWHeight) height = static_cast<unsigned>(request.height);
    XMoveResizeWindow(display, it->second, x, y, width + 2 * kBorder, height + kTitle + kBorder);
    XResizeWindow(display, request.window, width, height);
    tell_position(display, request.window, x + kBorder, y + kTitle, static_cast<int>(width),
                  static_cast<int>(height));
    return true;
  }

  void unframe(Display* display, Window root, Window window) {
    auto it = frame_of.find(window);
    if (it == frame_of.end()) return;
    XWindowAttributes a;
    XGetWindowAttributes(display, it->second, &a);
    XReparentWindow(display, window, root, a.x, a.y);
    XRemoveFromSaveSet(display, window);
    XDestroyWindow(display, it->second);
    frame_of.erase(it);
  }

  void show(Display* display, Window window, bool shown) {
    auto it = frame_of.find(window);
    if (it == frame_of.end()) return;
    if (shown)
      XMapWindow(display, it->second);
    else
      XUnmapWindow(display, it->second);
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
  Frames frames;
  std::vector<Atom> supported;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hidden-state") == 0) {
      hints.net_wm_state = XInternAtom(display, "_NET_WM_STATE", False);
      hints.hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
      supported.insert(supported.end(), {hints.net_wm_state, hints.hidden});
    } else if (std::strncmp(argv[i], "--panel=", 8) == 0) {
      const int panel = std::atoi(argv[i] + 8);
      const int screen = DefaultScreen(display);
      long area[4] = {0, panel, DisplayWidth(display, screen),
                      DisplayHeight(display, screen) - panel};
      XChangeProperty(display, root, XInternAtom(display, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                      PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
      supported.push_back(XInternAtom(display, "_NET_WORKAREA", False));
    } else if (std::strcmp(argv[i], "--frames") == 0) {
      frames.on = true;
      supported.push_back(XInternAtom(display, "_NET_FRAME_EXTENTS", False));
    }
  }
  if (!supported.empty()) hints.announce(display, root, supported);
  if (frames.on) {
    const int screen = DefaultScreen(display);
    frames.work_width = DisplayWidth(display, screen);
    frames.work_height = DisplayHeight(display, screen);
    Atom type;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_WORKAREA", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        data && items == 4) {
      const long* area = reinterpret_cast<long*>(data);
      frames.work_x = static_cast<int>(area[0]);
      frames.work_y = static_cast<int>(area[1]);
      frames.work_width = static_cast<int>(area[2]);
      frames.work_height = static_cast<int>(area[3]);
    }
    if (data) XFree(data);
  }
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
          if (frames.on) frames.frame(display, root, window);
          XMapWindow(display, window);
          frames.show(display, window, true);
        }
        break;
      }
      case ConfigureRequest: {
        const XConfigureRequestEvent& request = event.xconfigurerequest;
        if (frames.configure(display, request)) break;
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
          frames.show(display, event.xclient.window, false);
        }
        break;
      case UnmapNotify:
        // The client's own withdrawal comes as a synthetic event.
        if (event.xunmap.send_event) {
          XDeleteProperty(display, event.xunmap.window, state_atom);
          frames.unframe(display, root, event.xunmap.window);
        }
        break;
      default:
        break;
    }
    XFlush(display);
  }
}
