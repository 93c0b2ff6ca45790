// A window's way to the task bar and back as the host tells it, and what the host's quit
// leaves of the process's signal handling.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>

#include "fixture.h"
// X11 after GoogleTest: its macros (None, Bool, ...) clash with GoogleTest's names.
#include "x_view.h"

namespace tolvenar::host::test {
namespace {

// The end-to-end tests' window manager on the test display, marking minimized windows hidden
// in their _NET_WM_STATE as most desktops' window managers do. Stopped with the test.
class HidingWindowManager {
 public:
  HidingWindowManager() {
    const gchar* argv[] = {WINDOW_MANAGER, "--hidden-state", nullptr};
    gint out = -1;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                  G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_, nullptr, &out,
                                  nullptr, nullptr))
      return;
    // It says "ready" once it manages the display, and ends the line at its end.
    FILE* from = fdopen(out, "r");
    char line[16] = {};
    ready_ = std::fgets(line, sizeof line, from) != nullptr && std::string(line) == "ready\n";
    std::fclose(from);
  }
  ~HidingWindowManager() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  HidingWindowManager(const HidingWindowManager&) = delete;
  HidingWindowManager& operator=(const HidingWindowManager&) = delete;
  bool ready() const { return ready_; }

 private:
  GPid pid_ = 0;
  bool ready_ = false;
};

// Minimized, the window is marked hidden and unmapped; brought back from the task bar, it is
// mapped again and the mark goes. The toolkit takes the window's being minimized from the
// mark and from the mapping both: the window's coming back is told once, and its going never.
TEST_F(HostTest, RestoredIsToldOnceWhenAHiddenWindowComesBack) {
  HidingWindowManager manager;
  ASSERT_TRUE(manager.ready());
  ASSERT_TRUE(gdk_x11_screen_supports_net_wm_hint(
      gdk_screen_get_default(), gdk_atom_intern_static_string("_NET_WM_STATE_HIDDEN")))
      << "the toolkit reads the hidden mark";
  WindowSettings s;
  s.label = "main";
  s.url = "about:blank";
  open(s);
  GtkWindow* window = host->gtk_window_of("main");
  ASSERT_NE(window, nullptr);
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  const ::Window x_window = xid(window);
  auto hidden = [&] {
    const auto states = net_wm_state(x_window);
    return std::find(states.begin(), states.end(), "_NET_WM_STATE_HIDDEN") != states.end();
  };
  auto iconified = [&] {
    return (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  };
  // Both of the window manager's changes have reached the toolkit: the mark (read back from
  // the server, and as the window's state) and the unmapping or mapping.
  int mappings = 0;
  auto count = +[](GtkWidget*, GdkEvent*, gpointer n) -> gboolean {
    ++*static_cast<int*>(n);
    return FALSE;
  };
  g_signal_connect(window, "map-event", G_CALLBACK(count), &mappings);
  g_signal_connect(window, "unmap-event", G_CALLBACK(count), &mappings);
  auto settled = [&](bool minimized, int mapped) {
    return wait_until(
        [&] { return hidden() == minimized && iconified() == minimized && mappings == mapped; });
  };
  auto restored = [&] { return std::count(app_events.begin(), app_events.end(), "main:restored"); };

  ASSERT_TRUE(host->minimize("main"));
  ASSERT_TRUE(settled(true, 1));
  EXPECT_EQ(restored(), 0) << "told on the way to the task bar";

  XMapWindow(xdisplay(), x_window);  // a click on the task-bar entry
  ASSERT_TRUE(settled(false, 2));
  EXPECT_EQ(restored(), 1);
  g_signal_handlers_disconnect_by_data(window, &mappings);
}

// The host's quit leaves the signals' handling as it was: only the program's own quit (the
// one run_app sets up beside its signal handlers) gives them their default action back.
TEST_F(HostTest, QuitLeavesTheProcessSignalHandlingAlone) {
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction own {
  }, before[3];
  own.sa_handler = [](int) {};
  sigemptyset(&own.sa_mask);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(sigaction(signals[i], &own, &before[i]), 0);
  bool quit = false;
  host->set_quit_handler([&](int) { quit = true; });
  host->quit(0);
  EXPECT_TRUE(quit);
  for (int i = 0; i < 3; ++i) {
    struct sigaction now {};
    sigaction(signals[i], &before[i], &now);
    EXPECT_EQ(now.sa_handler, own.sa_handler) << strsignal(signals[i]);
  }
}

}  // namespace
}  // namespace tolvenar::host::test
