// A window's way to the task bar and back as the host tells it, and what the host's quit
// leaves of the process's signal handling.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture.h"
// X11 after GoogleTest: its macros (None, Bool, ...) clash with GoogleTest's names.
#include "x_view.h"

namespace tolvenar::host::test {
namespace {

// The end-to-end tests' window manager on the test display, with the given options (see
// window_manager.cpp). Stopped with the test.
class TestWindowManager {
 public:
  explicit TestWindowManager(std::vector<const gchar*> options) {
    options.insert(options.begin(), WINDOW_MANAGER);
    options.push_back(nullptr);
    gint out = -1;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(options.data()), nullptr,
                                  G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_, nullptr, &out,
                                  nullptr, nullptr))
      return;
    // It says "ready" once it manages the display, and ends the line at its end.
    FILE* from = fdopen(out, "r");
    char line[16] = {};
    ready_ = std::fgets(line, sizeof line, from) != nullptr && std::string(line) == "ready\n";
    std::fclose(from);
  }
  ~TestWindowManager() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  TestWindowManager(const TestWindowManager&) = delete;
  TestWindowManager& operator=(const TestWindowManager&) = delete;
  bool ready() const { return ready_; }

 private:
  GPid pid_ = 0;
  bool ready_ = false;
};

// Minimized, the window is marked hidden and unmapped; brought back from the task bar, it is
// mapped again and the mark goes. The toolkit takes the window's being minimized from the
// mark and from the mapping both: the window's coming back is told once, and its going never.
TEST_F(HostTest, RestoredIsToldOnceWhenAHiddenWindowComesBack) {
  // Marking minimized windows hidden in their _NET_WM_STATE, as most desktops' window
  // managers do.
  TestWindowManager manager({"--hidden-state"});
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

// On a desktop whose window manager frames windows, keeps a panel's strip at the top (the
// work area is 1280x760 at 0,40) and keeps a window it maps whole inside the work area: a
// window the program centres lies with its frame inside the work area, shrunk no more than
// it must be, and one that fits is left as it is. A window hidden and shown again, by
// either way of showing it, comes back with its frame where it was, partly off the screen
// too.
TEST_F(HostTest, FramedWindowsLieInsideTheWorkAreaAndComeBackWhereTheyWere) {
  TestWindowManager manager({"--panel=40", "--frames"});
  ASSERT_TRUE(manager.ready());
  auto centred = [](const std::string& label, double width, double height) {
    WindowSettings s;
    s.label = label;
    s.url = "about:blank";
    s.inner_size = LogicalSize{width, height};
    s.min_inner_size = LogicalSize{600, 400};
    s.centered = true;
    return s;
  };
  open(centred("main", 1240, 780));  // with its frame, taller than the work area
  open(centred("share", 600, 400));
  GtkWindow* main = host->gtk_window_of("main");
  GtkWindow* share = host->gtk_window_of("share");
  auto framed = [](GtkWindow* w) {
    return mapped(w) && frame_geometry(xid(w)).width > x_geometry(xid(w)).width;
  };
  auto text = [](const XGeometry& g) {
    return std::to_string(g.x) + "," + std::to_string(g.y) + " " + std::to_string(g.width) + "x" +
           std::to_string(g.height);
  };
  // Shrunk only in height, and by no more than room for a frame.
  EXPECT_TRUE(wait_until([&] {
    const XGeometry f = frame_geometry(xid(main));
    return framed(main) && f.x >= 0 && f.x + f.width <= 1280 && f.y >= 40 &&
           f.y + f.height <= 800 && f.height >= 760 - 48 + 34 &&
           x_geometry(xid(main)).width == 1240;
  })) << text(frame_geometry(xid(main)));
  // Centred by the toolkit on the work area, frame and all inside it already.
  EXPECT_TRUE(wait_until([&] {
    const XGeometry g = x_geometry(xid(share));
    return framed(share) && g.x == 340 + 4 && g.y == 220 + 30 && g.width == 600 && g.height == 400;
  })) << text(x_geometry(xid(share)));

  // Moved by the user partly below the screen's edge.
  ASSERT_TRUE(host->set_position("main", PhysicalPosition{300, 200}));
  const auto at_place = [&] {
    const XGeometry f = frame_geometry(xid(main));
    return framed(main) && f.x == 300 && f.y == 200;
  };
  // The window has heard of its move, as it has by the time a user closes it.
  ASSERT_TRUE(wait_until([&] {
    int x = 0, y = 0;
    gdk_window_get_position(gtk_widget_get_window(GTK_WIDGET(main)), &x, &y);
    return at_place() && x == 300 + 4 && y == 200 + 30;
  })) << text(frame_geometry(xid(main)));
  for (const bool by_focus : {false, true}) {
    ASSERT_TRUE(host->hide("main"));
    ASSERT_TRUE(wait_until([&] { return !framed(main); }));
    ASSERT_TRUE(by_focus ? host->focus("main") : host->show("main"));
    EXPECT_TRUE(wait_until(at_place)) << by_focus << ": " << text(frame_geometry(xid(main)));
  }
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
