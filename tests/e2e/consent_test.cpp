// End to end: the one-time question whether to share match data, as the user meets it: the
// "share" window some seconds after a visible first start, answered with its button, and
// never again once answered, nor at a start in the tray.
#include "app/sharing_state.h"
#include "fixture.h"

namespace tolvenar::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* SHARE_TITLE = "Help improve Tolvenar";
constexpr const char* SHARE_ITEM = "Share match data (anonymous)";
// The program asks this long after a visible start.
constexpr auto PROMPT_DELAY = 4s;
// How long a start that must not ask is watched: the delay and time to spare.
constexpr auto PROMPT_WATCH = PROMPT_DELAY + 3s;

class ConsentEndToEnd : public EndToEnd {
 protected:
  unsigned long share_window(pid_t pid) const {
    const auto windows = desktop->windows_titled(pid, SHARE_TITLE);
    return windows.empty() ? 0 : windows.front();
  }
  // Whether the share window shows up within `time`.
  bool asked_within(pid_t pid, std::chrono::milliseconds time) const {
    return spin_until([&] { return share_window(pid) != 0; }, time);
  }
  std::filesystem::path sharing_file() const { return desktop->config_dir() / "sharing.json"; }
  void quit(pid_t pid) {
    ASSERT_TRUE(desktop->click_menu("Quit Tolvenar"));
    ASSERT_EQ(desktop->wait_exit(pid), 0);
  }
};

TEST_F(ConsentEndToEnd, AskedOnceAfterAVisibleStartAndAnsweredWithTheShareButton) {
  // A start in the tray never asks, and leaves the question open.
  const pid_t hidden = desktop->launch({"--hidden"});
  ASSERT_EQ(desktop->menu_checked(SHARE_ITEM), false) << read(desktop->home() / "stderr.txt");
  EXPECT_FALSE(asked_within(hidden, PROMPT_WATCH));
  EXPECT_FALSE(std::filesystem::exists(sharing_file()));
  quit(hidden);

  // A visible start asks after the delay, in a window of its own.
  const auto started = Clock::now();
  const pid_t pid = desktop->launch();
  ASSERT_NE(shown_main(pid), 0u);
  ASSERT_TRUE(asked_within(pid, test_support::WAIT_BOUND)) << read(desktop->home() / "stderr.txt");
  EXPECT_GE(Clock::now() - started, PROMPT_DELAY);
  const unsigned long window = share_window(pid);
  EXPECT_TRUE(spin_until([&] { return desktop->viewable(window); }));
  EXPECT_EQ(desktop->size(window), (Desktop::Size{460, 560}));
  EXPECT_FALSE(std::filesystem::exists(sharing_file()));

  // "Share my games" is the right one of the two buttons at the foot of the page; the rest
  // of that column is text. Clicks go up the column (again while the page may still be
  // loading) until one lands on the button.
  ASSERT_TRUE(spin_until([&] {
    for (int y = 550; y > 200 && !std::filesystem::exists(sharing_file()); y -= 14) {
      desktop->click_at(window, 335, y);
      spin_until([&] { return std::filesystem::exists(sharing_file()); }, 150ms);
    }
    return std::filesystem::exists(sharing_file());
  }));
  std::optional<sharing::State> answer;
  ASSERT_TRUE(spin_until([&] {
    return (answer = sharing::parse_share_state(read(sharing_file()))) && answer->asked;
  }));
  EXPECT_TRUE(answer->asked);
  EXPECT_TRUE(answer->enabled);
  EXPECT_TRUE(answer->sent.empty());
  EXPECT_TRUE(spin_until([&] { return share_window(pid) == 0; }));
  EXPECT_TRUE(spin_until([&] { return desktop->menu_checked(SHARE_ITEM) == true; }));
  quit(pid);

  // Answered: the next visible start does not ask again.
  const pid_t next = desktop->launch();
  ASSERT_NE(shown_main(next), 0u);
  EXPECT_FALSE(asked_within(next, PROMPT_WATCH));
  EXPECT_EQ(desktop->menu_checked(SHARE_ITEM), true);
  EXPECT_FALSE(desktop->wait_exit(next, 10ms));
}

// A second launch while the question is open brings the main window back from the tray,
// and the question stays in front of it, where it was.
TEST_F(ConsentEndToEnd, ASecondLaunchLeavesTheQuestionInFront) {
  const pid_t pid = desktop->launch();
  const unsigned long main = shown_main(pid);
  ASSERT_NE(main, 0u);
  ASSERT_TRUE(asked_within(pid, test_support::WAIT_BOUND)) << read(desktop->home() / "stderr.txt");
  const unsigned long window = share_window(pid);
  ASSERT_TRUE(spin_until([&] { return desktop->viewable(window); }));
  desktop->request_close(main);
  ASSERT_TRUE(spin_until([&] { return !desktop->viewable(main); }));

  const pid_t second = desktop->launch();
  EXPECT_EQ(desktop->wait_exit(second), 0);
  // The main window is raised as it is shown, so once it shows, the question is in front
  // of it only if it was brought forward again.
  EXPECT_TRUE(spin_until([&] {
    return desktop->viewable(main) && desktop->stacked_above(window, main);
  })) << "the main window hides the question";
  EXPECT_TRUE(desktop->viewable(window));
  EXPECT_FALSE(std::filesystem::exists(sharing_file()));
  quit(pid);
}

}  // namespace
}  // namespace tolvenar::e2e
