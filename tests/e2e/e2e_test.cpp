/*
 * End-to-end cases that run the program on a fresh test desktop and check how it behaves around
 * the tray. Closing the main window hides it and gives one notification, a "--hidden" start keeps
 * the window unshown, and quitting from the tray menu exits with zero and saves the window state.
 * A second launch ends with code zero and shows the running program's window.
 */
#include "fixture.h"

namespace tolvenar::e2e {
namespace {

using namespace std::chrono_literals;

TEST_F(EndToEnd, ClosingMainHidesItAndHintsOnce) {
  const pid_t pid = desktop->launch();
  const unsigned long window = shown_main(pid);
  ASSERT_NE(window, 0u);

  desktop->request_close(window);
  EXPECT_TRUE(spin_until([&] { return !desktop->viewable(window); }));
  EXPECT_TRUE(spin_until([&] { return !desktop->notes().empty(); }));
  EXPECT_EQ(desktop->notes(), std::vector<Note>{TRAY_HINT});
  auto saved = parse_saved(read(desktop->config_dir() / "state.json"));
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->trayHintShown);

  // A second launch brings it back and ends at once; a second close gives no second hint.
  const pid_t second = desktop->launch();
  EXPECT_EQ(desktop->wait_exit(second), 0);
  EXPECT_TRUE(spin_until([&] { return desktop->viewable(window); }));
  desktop->request_close(window);
  EXPECT_TRUE(spin_until([&] { return !desktop->viewable(window); }));
  // A hint that should not come cannot be waited for with spin_until, so this gives a wrong second
  // hint time to arrive before the count is checked.
  spin_for(500ms);
  EXPECT_EQ(desktop->notes().size(), 1u);
  EXPECT_FALSE(desktop->wait_exit(pid, 10ms));  // still running
}

TEST_F(EndToEnd, HiddenStartStaysHiddenUntilASecondLaunch) {
  const pid_t pid = desktop->launch({"--hidden"});
  // The tray is up once the setup step has run.
  ASSERT_TRUE(desktop->click_menu("Patch notifications"));
  unsigned long window = desktop->main_window(pid);
  // The hidden program may have no main window yet (0) or one that is not mapped; either counts as
  // hidden.
  EXPECT_TRUE(window == 0 || !desktop->viewable(window));

  const pid_t second = desktop->launch({"--hidden"});
  EXPECT_EQ(desktop->wait_exit(second), 0);
  // Only now, after the second launch, should the window appear; shown_main fails the test if it
  // never does within the bound.
  EXPECT_NE(shown_main(pid), 0u);
}

TEST_F(EndToEnd, QuitFromTheTrayExitsWithZeroAndSavesTheWindowGeometry) {
  const pid_t pid = desktop->launch();
  ASSERT_NE(shown_main(pid), 0u);
  ASSERT_TRUE(desktop->click_menu("Quit Tolvenar"));
  EXPECT_EQ(desktop->wait_exit(pid), 0);
  EXPECT_TRUE(std::filesystem::exists(desktop->config_dir() / ".window-state.json"));
}

}  // namespace
}  // namespace tolvenar::e2e
