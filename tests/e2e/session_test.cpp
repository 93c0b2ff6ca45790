// The program on desktops without a tray icon, at the end of a session, and on the X11
// display it needs whatever the environment says.
#include <signal.h>

#include <array>
#include <nlohmann/json.hpp>
#include <set>

#include "fixture.h"
#include "support/signals.h"

namespace tolvenar::e2e {
namespace {

using namespace std::chrono_literals;

TEST_F(EndToEnd, WithoutATrayIconClosingMinimizesUntilAPanelShowsOne) {
  desktop->set_tray_host(false);
  const pid_t pid = desktop->launch();
  const unsigned long window = shown_main(pid);
  ASSERT_NE(window, 0u);

  desktop->request_close(window);
  EXPECT_TRUE(spin_until([&] { return desktop->minimized(window); }));
  EXPECT_FALSE(desktop->wait_exit(pid, 10ms));  // still running

  // A second launch brings it back from the task bar.
  const pid_t second = desktop->launch();
  EXPECT_EQ(desktop->wait_exit(second), 0);
  EXPECT_TRUE(spin_until([&] { return desktop->viewable(window) && !desktop->minimized(window); }));

  // A panel appears: closing hides to the tray again, with the hint, which is the first
  // notification: the close without an icon named none. The program has the watcher's
  // answer before it handles a call that comes after it.
  const int asked = desktop->tray_host_queries();
  desktop->set_tray_host(true);
  ASSERT_TRUE(spin_until([&] { return desktop->tray_host_queries() > asked; }));
  ASSERT_TRUE(desktop->menu_checked("Patch notifications"));
  desktop->request_close(window);
  EXPECT_TRUE(spin_until([&] { return !desktop->viewable(window); }));
  EXPECT_TRUE(spin_until([&] { return !desktop->notes().empty(); }));
  EXPECT_EQ(desktop->notes(), std::vector<Note>{TRAY_HINT});
  EXPECT_FALSE(desktop->minimized(window));
}

TEST_F(EndToEnd, HiddenStartWithoutATrayIconBeginsMinimized) {
  EXPECT_NE(hidden_start_without_tray(), 0u);
}

TEST_F(EndToEnd, APanelThatComesLateOrComesBackTakesBackWhatTheProgramMinimized) {
  // A start at login on a desktop whose panel is not up yet: once the program has given the
  // panel its chance, the hidden main window is shown minimized.
  const unsigned long window = hidden_start_without_tray();
  ASSERT_NE(window, 0u);

  // The program has heard the watcher's answer when it answers a menu call made after it.
  auto panel = [&](bool present) {
    const int registered = desktop->tray_registrations();
    desktop->set_tray_host(present);
    if (present) {
      ASSERT_TRUE(spin_until([&] { return desktop->tray_registrations() > registered; }));
    }
    ASSERT_TRUE(desktop->menu_checked("Patch notifications"));
  };
  auto in_tray = [&] { return !desktop->viewable(window) && !desktop->minimized(window); };

  // The panel comes up late, or comes back after a restart: the window goes back to the tray.
  for (int round = 0; round < 2; ++round) {
    panel(true);
    EXPECT_TRUE(spin_until(in_tray)) << "round " << round;
    desktop->set_tray_host(false);
    EXPECT_TRUE(spin_until([&] { return desktop->minimized(window); })) << "round " << round;
  }

  // What the user brought back stays where it is when a panel appears: from the task bar...
  desktop->restore(window);
  ASSERT_TRUE(spin_until([&] { return desktop->viewable(window); }));
  panel(true);
  EXPECT_TRUE(desktop->viewable(window));
  EXPECT_FALSE(desktop->minimized(window));
  // ... or by launching the program again.
  desktop->request_close(window);
  ASSERT_TRUE(spin_until(in_tray));
  desktop->set_tray_host(false);
  ASSERT_TRUE(spin_until([&] { return desktop->minimized(window); }));
  EXPECT_EQ(desktop->wait_exit(desktop->launch()), 0);
  ASSERT_TRUE(spin_until([&] { return desktop->viewable(window); }));
  panel(true);
  EXPECT_TRUE(desktop->viewable(window));
  EXPECT_FALSE(desktop->minimized(window));
  // Going back to the tray was no close: the one hint is the close's above.
  EXPECT_EQ(desktop->notes(), std::vector<Note>{TRAY_HINT});
}

// However the program is told to end (a signal, the desktop entry's quit action) or the
// session ends under it (the X server goes away at a logout before anyone signals it), it
// ends in order: exit code 0, and the main window's place and size as the user left them
// are written for the next start.
TEST_F(EndToEnd, SignalsTheQuitActionAndALostDisplayEndItAsQuitDoes) {
  const auto state = desktop->config_dir() / ".window-state.json";
  enum class End { Signal, QuitAction, LostDisplay };
  const struct {
    const char* how;
    End end;
    int signal;
  } cases[] = {{"SIGTERM", End::Signal, SIGTERM},
               {"SIGINT", End::Signal, SIGINT},
               {"SIGHUP", End::Signal, SIGHUP},
               {"--quit", End::QuitAction, 0},
               {"the X server ends", End::LostDisplay, 0}};  // last: the display is gone
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    std::filesystem::remove(state);
    const pid_t pid = desktop->launch();
    const unsigned long window = shown_main(pid);
    ASSERT_NE(window, 0u);
    const std::array<int, 4> moved = {40 + 10 * row, 30 + 10 * row, 1000 - 10 * row,
                                      640 + 10 * row};
    ++row;
    desktop->move_resize(window, moved[0], moved[1], moved[2], moved[3]);
    ASSERT_TRUE(spin_until([&] { return desktop->geometry(window) == moved; }));
    // What the program recorded of it is all a lost display leaves it.
    ASSERT_TRUE(desktop->ping(window));
    switch (c.end) {
      case End::Signal:
        test_support::signal_main_thread(pid, c.signal);
        break;
      case End::QuitAction:
        // The action needs no display of its own.
        EXPECT_EQ(desktop->wait_exit(desktop->launch({"--quit"}, {"DISPLAY"})), 0)
            << read(desktop->home() / "stderr.txt");
        break;
      case End::LostDisplay:
        desktop->end_display();
        break;
    }
    EXPECT_EQ(desktop->wait_exit(pid), 0) << read(desktop->home() / "stderr.txt");
    const auto saved = nlohmann::json::parse(read(state), nullptr, false);
    ASSERT_TRUE(saved.is_object() && saved.contains("main")) << read(state);
    const auto& main = saved["main"];
    EXPECT_EQ((std::array<int, 4>{main.value("x", -1), main.value("y", -1), main.value("width", -1),
                                  main.value("height", -1)}),
              moved)
        << main.dump();
  }
}

// The quit action with nothing running starts nothing and leaves the user's folders as they
// were: no settings folder, no single-instance lock or socket, and, where there is no
// runtime folder, not even the cache folder that stands in for it. It needs no display.
TEST_F(EndToEnd, QuitActionWithNothingRunningLeavesNoTrace) {
  const auto files = [&] {
    std::set<std::filesystem::path> all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(desktop->home())) {
      if (entry.path().filename() != "stderr.txt") all.insert(entry.path());
    }
    return all;
  };
  const auto before = files();
  const std::vector<std::string> environments[] = {{"DISPLAY"}, {}, {"DISPLAY", "XDG_RUNTIME_DIR"}};
  for (const auto& environment : environments) {
    const std::string how =
        environment.empty() ? "with a display" : "without " + environment.back();
    EXPECT_EQ(desktop->wait_exit(desktop->launch({"--quit"}, environment)), 0)
        << how << ": " << read(desktop->home() / "stderr.txt");
    EXPECT_FALSE(std::filesystem::exists(desktop->config_dir())) << how;
    EXPECT_EQ(files(), before) << how;
  }
}

TEST_F(EndToEnd, RunsOnX11WhateverGdkBackendSaysAndSaysWhatItNeeds) {
  const pid_t pid = desktop->launch({}, {"GDK_BACKEND=wayland"});
  ASSERT_NE(shown_main(pid), 0u);
  test_support::signal_main_thread(pid, SIGTERM);
  EXPECT_EQ(desktop->wait_exit(pid), 0);

  const pid_t headless = desktop->launch({}, {"DISPLAY"});
  EXPECT_EQ(desktop->wait_exit(headless), 1);
  const std::string errors = read(desktop->home() / "stderr.txt");
  EXPECT_NE(errors.find("failed to start Tolvenar: "), std::string::npos) << errors;
  EXPECT_NE(errors.find("Tolvenar needs an X11 display or XWayland"), std::string::npos) << errors;
}

}  // namespace
}  // namespace tolvenar::e2e
