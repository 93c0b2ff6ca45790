// Global hot keys on the test's own X server: keys sent with xdotool, a rival X client
// holding the same key.
#include "host/gtk/hotkeys.h"

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool, ...) would break its headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <utility>
#include <vector>

#include "support.h"

namespace tolvenar::host::gtk {
namespace {

using testing::spin_until;

using Event = std::pair<std::string, HotkeyState>;

void xdotool(const char* keys) {
  const char* argv[] = {"xdotool", "key", keys, nullptr};
  gint status = -1;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                           nullptr, nullptr, nullptr, &status, nullptr));
  ASSERT_EQ(status, 0) << "xdotool key " << keys;
}

// Another program on the same X server.
class RivalClient {
 public:
  RivalClient() : display_(XOpenDisplay(nullptr)) {}
  ~RivalClient() { XCloseDisplay(display_); }

  // Grabs Ctrl+Shift+O on the root window; returns the X error code (0: granted).
  int grab() {
    return trapped([this] {
      XGrabKey(display_, XKeysymToKeycode(display_, XK_o), ControlMask | ShiftMask,
               DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync);
    });
  }
  void ungrab() {
    trapped([this] {
      XUngrabKey(display_, XKeysymToKeycode(display_, XK_o), ControlMask | ShiftMask,
                 DefaultRootWindow(display_));
    });
  }
  bool num_lock_on() {
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    return (state.locked_mods & Mod2Mask) != 0;
  }

 private:
  // Collects this connection's errors without disturbing GTK's handler for its own.
  template <typename F>
  int trapped(F request) {
    static int last = 0;
    last = 0;
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
      last = e->error_code;
      return 0;
    });
    request();
    XSync(display_, False);
    XSetErrorHandler(previous);
    return last;
  }

  Display* display_;
};

class HotkeysTest : public ::testing::Test {
 protected:
  Hotkeys hotkeys{[this](const std::string& accelerator, HotkeyState state) {
    events.emplace_back(accelerator, state);
  }};
  std::vector<Event> events;
};

TEST_F(HotkeysTest, PressAndReleaseReachTheHandlerAlsoWithNumLockOn) {
  ASSERT_TRUE(hotkeys.register_hotkey("Ctrl+Shift+O").ok());
  const std::vector<Event> one_stroke = {{"Ctrl+Shift+O", HotkeyState::Pressed},
                                         {"Ctrl+Shift+O", HotkeyState::Released}};

  xdotool("ctrl+shift+o");
  ASSERT_TRUE(spin_until([&] { return events.size() >= 2; }));
  EXPECT_EQ(events, one_stroke);

  // Other modifiers, or none, do not fire it.
  events.clear();
  xdotool("o");
  xdotool("ctrl+o");
  xdotool("ctrl+shift+alt+o");
  xdotool("ctrl+shift+o");
  ASSERT_TRUE(spin_until([&] { return events.size() >= 2; }));
  EXPECT_EQ(events, one_stroke);

  RivalClient rival;
  xdotool("Num_Lock");
  ASSERT_TRUE(rival.num_lock_on());
  events.clear();
  xdotool("ctrl+shift+o");
  const bool fired = spin_until([&] { return events.size() >= 2; });
  xdotool("Num_Lock");
  ASSERT_TRUE(fired);
  EXPECT_EQ(events, one_stroke);
  EXPECT_FALSE(rival.num_lock_on());
}

TEST_F(HotkeysTest, AKeyHeldByAnotherClientIsRefusedAndOursIsExclusive) {
  RivalClient rival;
  ASSERT_EQ(rival.grab(), 0);
  const auto refused = hotkeys.register_hotkey("Ctrl+Shift+O");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("another program"), std::string::npos) << refused.error();
  // The refusal left nothing behind: once free, the key is ours.
  rival.ungrab();
  ASSERT_TRUE(hotkeys.register_hotkey("Ctrl+Shift+O").ok());
  EXPECT_EQ(rival.grab(), BadAccess);
  // Removing it frees it for others again.
  ASSERT_TRUE(hotkeys.unregister_hotkey("Ctrl+Shift+O").ok());
  EXPECT_EQ(rival.grab(), 0);
  rival.ungrab();
  // So does the end of the service.
  {
    Hotkeys other([](const std::string&, HotkeyState) {});
    ASSERT_TRUE(other.register_hotkey("Ctrl+Shift+O").ok());
    EXPECT_EQ(rival.grab(), BadAccess);
  }
  EXPECT_EQ(rival.grab(), 0);
  rival.ungrab();
}

TEST_F(HotkeysTest, AcceleratorsAreParsedAndBookkept) {
  for (const char* bad : {"", "O+", "Ctrl+", "Ctrl+Shift", "Ctrl++O", "Ctrl+O+P", "O+Ctrl",
                          "Ctrl+NoSuchKey", "Hyper+O", "F25"}) {
    EXPECT_FALSE(hotkeys.register_hotkey(bad).ok()) << bad;
  }
  for (const char* good : {"ctrl+shift+o", "Alt+F4", "Super+Space", "Control+5", "Shift+Home"}) {
    EXPECT_TRUE(hotkeys.register_hotkey(good).ok()) << good;
  }
  // The same keys written differently are the same hot key.
  EXPECT_FALSE(hotkeys.register_hotkey("Shift+Ctrl+O").ok());
  EXPECT_TRUE(hotkeys.unregister_hotkey("CTRL+SHIFT+O").ok());
  EXPECT_FALSE(hotkeys.unregister_hotkey("Ctrl+Shift+O").ok());
  EXPECT_FALSE(hotkeys.unregister_hotkey("Ctrl+Alt+Delete").ok());

  xdotool("alt+F4");
  ASSERT_TRUE(spin_until([&] { return events.size() >= 2; }));
  EXPECT_EQ(events[0], Event("Alt+F4", HotkeyState::Pressed));
}

}  // namespace
}  // namespace tolvenar::host::gtk
