// Global hot keys on X11: a passive key grab on the root window for each accelerator,
// and a filter on the root window that reports presses and releases.
//
// Accelerators are written like "Ctrl+Shift+O": modifiers (Ctrl/Control, Shift, Alt,
// Super/Meta, CmdOrCtrl) and one key (a letter, a digit, F1..F24 or an X key name such as
// "Space" or "Home"), joined by "+", case-insensitive. Caps Lock and Num Lock do not matter.
// Under a pure Wayland session there is no X11 display and registration fails.
//
// Use it on the main thread only (register, unregister and the handler all run there).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/host.h"

namespace tolvenar::host::gtk {

class Hotkeys {
 public:
  using Handler = std::function<void(const std::string& accelerator, HotkeyState)>;

  explicit Hotkeys(Handler handler);
  ~Hotkeys();  // releases every grab
  Hotkeys(const Hotkeys&) = delete;
  Hotkeys& operator=(const Hotkeys&) = delete;

  // Grabs the key. Fails on an unparsable accelerator, without an X11 display, when this
  // service already holds it, or when the X server refuses it (another client holds it).
  Result<void> register_hotkey(const std::string& accelerator);
  // Releases the grab. Fails when the accelerator is not registered here.
  Result<void> unregister_hotkey(const std::string& accelerator);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvenar::host::gtk
