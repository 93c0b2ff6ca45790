/*
 * Provides global hot keys on X11. An accelerator such as "Ctrl+Shift+F5" is parsed into an X
 * modifier mask and a keysym, resolved to a keycode on the default display, and grabbed on the
 * root window. Each hot key is grabbed four times, with and without Caps Lock and Num Lock, so it
 * works in any lock state. A GDK filter on the root window, added with the first successful grab
 * and removed in the destructor, matches key events against grabs. It reports each press once and
 * its release once to the handler.
 */
#include "host/gtk/hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace tolvenar::host::gtk {
namespace {

struct Combo {
  unsigned modifiers = 0;  // X modifier mask
  KeySym keysym = NoSymbol;
};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::optional<unsigned> modifier(const std::string& word) {
  // Words match without regard to case; anything that is not a modifier returns none, so parse
  // tries it as the key.
  const std::string w = lower(word);
  if (w == "ctrl" || w == "control" || w == "cmdorctrl" || w == "commandorcontrol")
    return ControlMask;
  if (w == "shift") return ShiftMask;
  if (w == "alt" || w == "option") return Mod1Mask;
  if (w == "super" || w == "meta") return Mod4Mask;
  return std::nullopt;
}

KeySym key(const std::string& word) {
  if (word.size() == 1) {
    const auto c = static_cast<unsigned char>(word[0]);
    // A single letter or digit maps to its lowercase keysym, so "A" and "a" are the same key, and
    // Shift must be named to be required.
    if (std::isalnum(c)) return static_cast<KeySym>(std::tolower(c));  // Latin-1 keysyms
  }
  const std::string w = lower(word);
  static const std::pair<const char*, KeySym> kNames[] = {
      {"space", XK_space},         {"tab", XK_Tab},       {"enter", XK_Return},
      {"return", XK_Return},       {"escape", XK_Escape}, {"esc", XK_Escape},
      {"backspace", XK_BackSpace}, {"delete", XK_Delete}, {"insert", XK_Insert},
      {"home", XK_Home},           {"end", XK_End},       {"pageup", XK_Page_Up},
      {"pagedown", XK_Page_Down},  {"up", XK_Up},         {"down", XK_Down},
      {"left", XK_Left},           {"right", XK_Right},
  };
  for (const auto& [name, sym] : kNames) {
    if (w == name) return sym;
  }
  // "f" followed by digits is a function key: "F5" gives XK_F1 + 4. F0 and F25 are refused rather
  // than passed to Xlib.
  if (w.size() >= 2 && w[0] == 'f' && std::all_of(w.begin() + 1, w.end(), ::isdigit)) {
    const int n = std::stoi(w.substr(1));
    if (n >= 1 && n <= 24) return XK_F1 + static_cast<KeySym>(n - 1);
    return NoSymbol;
  }
  // Any other word goes to Xlib in its original spelling, so X keysym names are matched with the
  // case as typed.
  return XStringToKeysym(word.c_str());
}

// Splits on '+': any number of modifiers first, then exactly one key. "Ctrl+Alt+T" gives
// ControlMask|Mod1Mask and 't'. "Ctrl+", "+T" and "" contain an empty word, and "T+Ctrl" puts a
// modifier after the key, so all of them are refused.
std::optional<Combo> parse(const std::string& accelerator) {
  Combo combo;
  std::size_t start = 0;
  // The <= bound lets the word after the last '+' be read; setting start to end + 1 then moves
  // past the size and ends the loop.
  while (start <= accelerator.size()) {
    std::size_t end = accelerator.find('+', start);
    if (end == std::string::npos) end = accelerator.size();
    const std::string word = accelerator.substr(start, end - start);
    if (word.empty()) return std::nullopt;
    if (const auto mask = modifier(word)) {
      if (combo.keysym != NoSymbol) return std::nullopt;  // a modifier after the key
      combo.modifiers |= *mask;
    } else {
      if (combo.keysym != NoSymbol) return std::nullopt;  // two keys
      combo.keysym = key(word);
      if (combo.keysym == NoSymbol) return std::nullopt;
    }
    start = end + 1;
  }
  if (combo.keysym == NoSymbol) return std::nullopt;
  return combo;
}

// The modifier bit that Num Lock sets on this server (usually Mod2).
unsigned num_lock_mask(Display* display) {
  unsigned mask = 0;
  const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
  XModifierKeymap* map = XGetModifierMapping(display);
  // Looks for the Num Lock keycode in each of the eight modifier rows, and the last row holding it
  // wins. With no Num Lock key or no map, the result is Mod2Mask.
  if (map != nullptr && num_lock != 0) {
    for (int m = 0; m < 8; ++m) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        if (map->modifiermap[m * map->max_keypermod + k] == num_lock) mask = 1u << m;
      }
    }
  }
  if (map != nullptr) XFreeModifiermap(map);
  return mask != 0 ? mask : Mod2Mask;
}

// Only these bits are compared when matching a press, so Caps Lock, Num Lock and any other held
// modifier do not prevent a match.
constexpr unsigned kModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

}  // namespace

struct Hotkeys::Impl {
  struct Grab {
    std::string accelerator;
    KeyCode keycode = 0;
    unsigned modifiers = 0;
  };

  Handler handler;
  std::vector<Grab> grabs;
  // Together with held_accelerator, this lets the release be matched by keycode alone and reported
  // under the press's name.
  std::optional<KeyCode> held;  // the key of the last reported press, until its release
  std::string held_accelerator;
  // Whether filter is installed on the root window; it is set by the first successful grab.
  bool filtering = false;

  // X matches a grab's modifiers exactly, so each lock state needs its own grab. With Num Lock on
  // Mod2, Control gives Control, Control|Lock, Control|Mod2 and Control|Lock|Mod2.
  static std::vector<unsigned> variants(Display* display, unsigned modifiers) {
    const unsigned num = num_lock_mask(display);
    return {modifiers, modifiers | LockMask, modifiers | num, modifiers | LockMask | num};
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const auto* event = static_cast<XEvent*>(native);
    if (event->type == KeyPress) {
      for (const Grab& grab : impl->grabs) {
        if (grab.keycode == event->xkey.keycode &&
            (event->xkey.state & kModifiers) == grab.modifiers) {
          // A press of the key already held is treated as a repeat: the event is removed, but the
          // handler is not called again.
          const bool repeat = impl->held == grab.keycode;
          impl->held = grab.keycode;
          impl->held_accelerator = grab.accelerator;
          if (!repeat && impl->handler) impl->handler(grab.accelerator, HotkeyState::Pressed);
          // Matched events are removed so that GDK does not deliver them any further.
          return GDK_FILTER_REMOVE;
        }
      }
    } else if (event->type == KeyRelease && impl->held == event->xkey.keycode) {
      // The release counts whatever modifiers are still down by then.
      impl->held.reset();
      // The name is copied before the call, so the handler can register or unregister keys, which
      // may change held_accelerator, without changing what it receives.
      const std::string accelerator = impl->held_accelerator;
      if (impl->handler) impl->handler(accelerator, HotkeyState::Released);
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }
};

Hotkeys::Hotkeys(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
}

Hotkeys::~Hotkeys() {
  // Iterates over a copy, because unregister_hotkey erases from grabs.
  const auto grabs = impl_->grabs;
  for (const auto& grab : grabs)
    unregister_hotkey(grab.accelerator);  // no display: nothing to free
  if (impl_->filtering)
    gdk_window_remove_filter(gdk_get_default_root_window(), &Impl::filter, impl_.get());
}

namespace {

// An accelerator resolved on the X display: the key and its modifiers, or why it cannot be.
struct Resolved {
  GdkDisplay* gdk_display = nullptr;
  Display* display = nullptr;
  Combo combo;
  KeyCode keycode = 0;
};

Result<Resolved> resolve(const std::string& accelerator) {
  const auto combo = parse(accelerator);
  if (!combo) return Error{"not a hot key: \"" + accelerator + "\""};
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (gdk_display == nullptr || !GDK_IS_X11_DISPLAY(gdk_display))
    return Error{"global hot keys need an X11 display"};
  Display* display = gdk_x11_display_get_xdisplay(gdk_display);
  // keycode is 0 when the keyboard has no key for the keysym. register_hotkey refuses that, and
  // unregister_hotkey then finds no grab.
  return Resolved{gdk_display, display, *combo, XKeysymToKeycode(display, combo->keysym)};
}

}  // namespace

Result<void> Hotkeys::register_hotkey(const std::string& accelerator) {
  const auto resolved = resolve(accelerator);
  if (!resolved.ok()) return Error{resolved.error()};
  const auto& [gdk_display, display, combo, keycode] = resolved.value();
  if (keycode == 0) return Error{"no key on this keyboard for \"" + accelerator + "\""};
  // Duplicates are judged by keycode and modifiers rather than by text, so "Ctrl+A" and
  // "Control+a" count as the same hot key.
  for (const auto& grab : impl_->grabs) {
    if (grab.keycode == keycode && grab.modifiers == combo.modifiers)
      return Error{"hot key already registered: \"" + accelerator + "\""};
  }

  const Window root = gdk_x11_get_default_root_xwindow();
  const auto masks = Impl::variants(display, combo.modifiers);
  // X reports grab errors asynchronously. The trap collects errors for all four requests, and the
  // pop waits for the server, so failure covers every variant.
  gdk_x11_display_error_trap_push(gdk_display);
  for (unsigned mask : masks)
    XGrabKey(display, keycode, mask, root, False, GrabModeAsync, GrabModeAsync);
  const int failure = gdk_x11_display_error_trap_pop(gdk_display);  // syncs with the server
  if (failure != 0) {
    // Some variants may have been granted before the refusal: give them back.
    gdk_x11_display_error_trap_push(gdk_display);
    for (unsigned mask : masks) XUngrabKey(display, keycode, mask, root);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    // BadAccess is the X error for a key combination that another client has already grabbed.
    if (failure == BadAccess)
      return Error{"hot key \"" + accelerator + "\" is held by another program"};
    return Error{"the X server refused hot key \"" + accelerator + "\""};
  }
  // Stored with the modifiers as written, not as the lock variants; unregister_hotkey rebuilds the
  // variants itself.
  impl_->grabs.push_back({accelerator, keycode, combo.modifiers});
  if (!impl_->filtering) {
    gdk_window_add_filter(gdk_get_default_root_window(), &Impl::filter, impl_.get());
    impl_->filtering = true;
  }
  return {};
}

Result<void> Hotkeys::unregister_hotkey(const std::string& accelerator) {
  const auto resolved = resolve(accelerator);
  if (!resolved.ok()) return Error{resolved.error()};
  const auto& [gdk_display, display, combo, keycode] = resolved.value();
  const auto it = std::find_if(impl_->grabs.begin(), impl_->grabs.end(), [&](const auto& grab) {
    // The accelerator is matched by keycode and modifiers, as in register_hotkey, so any spelling
    // of a registered hot key removes it.
    return grab.keycode == keycode && grab.modifiers == combo.modifiers;
  });
  if (it == impl_->grabs.end()) return Error{"hot key not registered: \"" + accelerator + "\""};
  const Window root = gdk_x11_get_default_root_xwindow();
  gdk_x11_display_error_trap_push(gdk_display);
  for (unsigned mask : Impl::variants(display, it->modifiers))
    XUngrabKey(display, keycode, mask, root);
  XSync(display, False);  // the key is free for others once this returns
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  // A hot key removed while it is down gets no release report.
  if (impl_->held == keycode) impl_->held.reset();
  impl_->grabs.erase(it);
  return {};
}

}  // namespace tolvenar::host::gtk
