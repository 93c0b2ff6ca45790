// The program on desktops without a tray icon, at the end of a session, and on the X11
// display it needs whatever the environment says.
#include <signal.h>

#include <array>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "fixture.h"
#include "support/processes.h"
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

// Whether process `pid` is there and not ended (an ended child not yet waited for is a
// zombie).
bool running(pid_t pid) {
  const std::string status = test_support::read_file("/proc/" + std::to_string(pid) + "/status");
  return !status.empty() && status.find("State:\tZ") == std::string::npos;
}

// However the program is told to end (a signal, the desktop entry's quit action, a session
// that ends as systemd ends it) or the session ends under it (the X server goes away at a
// logout before anyone signals it), it ends in order: exit code 0, and the main window's
// place and size as the user left them are written for the next start. A main window never
// shown keeps what was stored, though it was fitted to a smaller screen.
TEST_F(EndToEnd, SignalsTheQuitActionAndALostDisplayEndItAsQuitDoes) {
  using std::chrono::microseconds;
  const auto state = desktop->config_dir() / ".window-state.json";
  enum class End { Signal, SessionEnd, Ignored, QuitAction, NeverShown, LostDisplay };
  const struct {
    const char* how;
    End end;
    int signal;
    microseconds gap;  // SessionEnd: from SIGTERM and SIGCONT to SIGHUP
  } cases[] = {
      {"SIGTERM", End::Signal, SIGTERM, {}},
      {"SIGINT", End::Signal, SIGINT, {}},
      {"SIGHUP", End::Signal, SIGHUP, {}},
      // As logind's session scopes are stopped, to every process of the program at once.
      {"SIGTERM, SIGCONT and at once SIGHUP", End::SessionEnd, 0, microseconds{0}},
      {"SIGTERM, SIGCONT and SIGHUP 0.2 ms later", End::SessionEnd, 0, microseconds{200}},
      {"SIGTERM, SIGCONT and SIGHUP 1 ms later", End::SessionEnd, 0, microseconds{1000}},
      {"SIGTERM, SIGCONT and SIGHUP 3 ms later", End::SessionEnd, 0, microseconds{3000}},
      // As `nohup` starts it, and a script's `tolvenar &` where there is no job control.
      {"started with SIGHUP ignored: SIGHUP, then SIGTERM", End::Ignored, SIGHUP, {}},
      {"started with SIGINT ignored: SIGINT, then SIGTERM", End::Ignored, SIGINT, {}},
      {"--quit", End::QuitAction, 0, {}},
      {"--hidden, stored for a larger screen, then --quit", End::NeverShown, 0, {}},
      {"the X server ends", End::LostDisplay, 0, {}},  // last: the display is gone
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    std::filesystem::remove(state);
    const auto no_temporary_file = [&] {
      for (const auto& entry : std::filesystem::directory_iterator(desktop->config_dir()))
        EXPECT_EQ(entry.path().filename().string().find(".tolvenar-tmp-"), std::string::npos)
            << entry.path();
    };
    const auto quit_action = [&] {
      // The action needs no display of its own.
      EXPECT_EQ(desktop->wait_exit(desktop->launch({"--quit"}, {"DISPLAY"})), 0)
          << read(desktop->home() / "stderr.txt");
    };

    if (c.end == End::NeverShown) {
      const nlohmann::json stored = {{"main",
                                      {{"x", 60},
                                       {"y", 40},
                                       {"width", 1500},
                                       {"height", 850},
                                       {"maximized", false},
                                       {"decorated", true},
                                       {"fullscreen", false}}}};
      std::filesystem::create_directories(desktop->config_dir());
      test_support::write_file(state, stored.dump(2));
      const int registered = desktop->tray_registrations();
      const pid_t pid = desktop->launch({"--hidden"});
      // The tray comes after main is made, hidden.
      ASSERT_TRUE(spin_until([&] { return desktop->tray_registrations() > registered; }));
      quit_action();
      EXPECT_EQ(desktop->wait_exit(pid), 0) << read(desktop->home() / "stderr.txt");
      EXPECT_EQ(nlohmann::json::parse(read(state), nullptr, false), stored) << read(state);
      no_temporary_file();
      continue;
    }

    const pid_t pid = desktop->launch(
        {}, {}, c.end == End::Ignored ? std::vector<int>{c.signal} : std::vector<int>{});
    const unsigned long window = shown_main(pid);
    ASSERT_NE(window, 0u);
    // Each row its own place and size, all on the 1280x800 screen and above main's least size.
    const std::array<int, 4> moved = {40 + 10 * row, 30 + 5 * row, 1000 + 10 * row, 640 + 5 * row};
    ++row;
    desktop->move_resize(window, moved[0], moved[1], moved[2], moved[3]);
    ASSERT_TRUE(spin_until([&] { return desktop->geometry(window) == moved; }));
    // What the program recorded of it is all a lost display leaves it.
    ASSERT_TRUE(desktop->ping(window));
    std::vector<int> ended = {0};  // the exit codes allowed
    switch (c.end) {
      case End::Signal:
        kill(pid, c.signal);
        break;
      case End::SessionEnd: {
        // A SIGHUP that comes after the window state is written may end the process itself.
        ended.push_back(128 + SIGHUP);
        const auto tree = test_support::process_tree(pid);
        EXPECT_GT(tree.size(), 1u) << "no web processes";
        for (pid_t p : tree) {
          kill(p, SIGTERM);
          kill(p, SIGCONT);
        }
        std::this_thread::sleep_for(c.gap);
        for (pid_t p : tree) kill(p, SIGHUP);
        break;
      }
      case End::Ignored: {
        // An ignored signal is dropped as it is sent: the program is still there to answer,
        // and so are the web engine's processes, which a terminal's hang-up or Ctrl+C reaches
        // as well: the pages live on.
        ASSERT_TRUE(test_support::in_signal_mask(pid, "SigIgn", c.signal));
        const auto tree = test_support::process_tree(pid);
        EXPECT_GT(tree.size(), 1u) << "no web processes";
        for (pid_t p : tree) kill(p, c.signal);
        ASSERT_TRUE(desktop->ping(window));
        EXPECT_FALSE(desktop->wait_exit(pid, std::chrono::milliseconds(0)).has_value());
        // A web process holds the signal pending, never taken, or it ends of it: wait for one.
        for (std::size_t i = 1; i < tree.size(); ++i) {
          const pid_t p = tree[i];
          spin_until(
              [&] { return !running(p) || test_support::in_signal_mask(p, "ShdPnd", c.signal); });
          EXPECT_TRUE(running(p)) << "web process " << p << " ended";
        }
        kill(pid, SIGTERM);
        break;
      }
      case End::QuitAction:
        quit_action();
        break;
      case End::LostDisplay:
        desktop->end_display();
        break;
      case End::NeverShown:
        break;
    }
    const auto code = desktop->wait_exit(pid);
    ASSERT_TRUE(code.has_value());
    EXPECT_NE(std::find(ended.begin(), ended.end(), *code), ended.end())
        << *code << ": " << read(desktop->home() / "stderr.txt");
    const auto saved = nlohmann::json::parse(read(state), nullptr, false);
    ASSERT_TRUE(saved.is_object() && saved.contains("main")) << read(state);
    const auto& main = saved["main"];
    EXPECT_EQ((std::array<int, 4>{main.value("x", -1), main.value("y", -1), main.value("width", -1),
                                  main.value("height", -1)}),
              moved)
        << main.dump();
    no_temporary_file();
    if (c.end == End::LostDisplay) {
      const std::string line = "Tolvenar lost its connection to the X11 display \"" +
                               desktop->display_name() + "\" and is ending\n";
      EXPECT_NE(read(desktop->home() / "stderr.txt").find(line), std::string::npos)
          << read(desktop->home() / "stderr.txt");
    }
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
  kill(pid, SIGTERM);
  EXPECT_EQ(desktop->wait_exit(pid), 0);

  const pid_t headless = desktop->launch({}, {"DISPLAY"});
  EXPECT_EQ(desktop->wait_exit(headless), 1);
  const std::string errors = read(desktop->home() / "stderr.txt");
  EXPECT_NE(errors.find("failed to start Tolvenar: "), std::string::npos) << errors;
  EXPECT_NE(errors.find("Tolvenar needs an X11 display or XWayland"), std::string::npos) << errors;
}

}  // namespace
}  // namespace tolvenar::e2e
