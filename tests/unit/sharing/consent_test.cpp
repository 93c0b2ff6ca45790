// The consent prompt against the fake host: when it starts, its wait, the window it opens on
// the main thread, a second prompt focusing the open window, and the window's own close
// button recording nothing.
#include "sharing/consent.h"

#include <gtest/gtest.h>

#include <thread>

#include "main/close_to_tray.h"
#include "main/dispatch.h"
#include "sharing_fixture.h"

namespace tolvenar::sharing::testing {
namespace {

class ConsentTest : public SharingTest {
 protected:
  ConsentTest() {
    host.set_window_event_handler([this](const std::string& label, host::WindowEvent& event) {
      on_window_event(app, label, event);
    });
    host.set_command_handler(
        [this](host::PageCommand& command) { return dispatch_command(app, command); });
  }

  // Runs the prompt thread's body on a thread of its own, with the wait recorded.
  std::vector<std::chrono::milliseconds> run_prompt() {
    std::vector<std::chrono::milliseconds> waits;
    std::thread prompt([&] {
      share_prompt_thread(app, [&](std::chrono::milliseconds wait) { waits.push_back(wait); });
    });
    prompt.join();
    return waits;
  }
};

TEST_F(ConsentTest, PromptOnlyForAVisibleStartNeverAnswered) {
  struct Case {
    bool visible;
    State state;
    bool prompt;
  };
  const std::vector<Case> cases = {
      {true, State{}, true},
      {true, State{false, true, {1}}, true},  // a hand-edited file: still never answered
      {false, State{}, false},
      {true, State{true, false, {}}, false},
      {true, State{true, true, {}}, false},
      {false, State{true, true, {}}, false},
  };
  for (const auto& c : cases) {
    set_state(c.state);
    EXPECT_EQ(wants_share_prompt(app, c.visible), c.prompt) << c.visible << c.state.asked;
  }
}

TEST_F(ConsentTest, WaitsFourSecondsThenOpensTheWindowOnTheMainThread) {
  EXPECT_EQ(run_prompt(), std::vector<std::chrono::milliseconds>{std::chrono::seconds(4)});
  EXPECT_FALSE(host.window("share"));  // posted, not yet run
  EXPECT_EQ(host.pump(), 1);
  const auto window = host.window("share");
  ASSERT_TRUE(window);
  const host::WindowSettings& s = window->settings;
  EXPECT_EQ(s.page, "share.html");
  EXPECT_TRUE(s.url.empty());
  EXPECT_EQ(s.title, "Help improve Tolvenar");
  ASSERT_TRUE(s.inner_size);
  EXPECT_EQ(s.inner_size->width, 460);
  EXPECT_EQ(s.inner_size->height, 560);
  EXPECT_FALSE(s.min_inner_size);
  EXPECT_FALSE(s.resizable);
  EXPECT_FALSE(s.minimizable);
  EXPECT_FALSE(s.maximizable);
  EXPECT_TRUE(s.closable);
  EXPECT_TRUE(s.focused);
  EXPECT_TRUE(s.focusable);
  EXPECT_TRUE(s.centered);
  EXPECT_EQ(s.background, (host::Rgba{9, 11, 15, 255}));
  EXPECT_TRUE(s.visible);
  EXPECT_TRUE(s.decorations);
  EXPECT_FALSE(s.transparent);
  EXPECT_FALSE(s.always_on_top);
  EXPECT_FALSE(s.skip_taskbar);
  EXPECT_TRUE(s.init_script.empty());
  EXPECT_FALSE(s.on_page_load || s.on_navigation || s.on_new_window || s.on_window_event);
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->focused);
}

TEST_F(ConsentTest, SecondPromptFocusesTheOpenWindow) {
  open_share_window(app);
  host.clear_calls();
  run_prompt();
  host.pump();
  EXPECT_EQ(host.calls(), (std::vector<std::string>{"focus share"}));
  EXPECT_EQ(host.window_labels(), std::vector<std::string>{"share"});
}

TEST_F(ConsentTest, CreationFailureIsDroppedWithoutRetry) {
  host.fail_window_creation("no display");
  run_prompt();
  host.pump();
  EXPECT_FALSE(host.window("share"));
  EXPECT_EQ(host.pump(), 0);
}

TEST_F(ConsentTest, CloseButtonRecordsNothingAnAnswerRecordsAndCloses) {
  open_share_window(app);
  EXPECT_TRUE(host.request_close("share"));
  EXPECT_FALSE(host.window("share"));
  EXPECT_EQ(state(), State{});
  EXPECT_FALSE(std::filesystem::exists(sharing_file()));

  open_share_window(app);
  EXPECT_EQ(host.send_command("share", "share_choice", R"({"enabled":false})"), "resolve:null");
  EXPECT_FALSE(host.window("share"));
  EXPECT_EQ(read_file(sharing_file()),
            "{\n  \"asked\": true,\n  \"enabled\": false,\n  \"sent\": []\n}");
}

}  // namespace
}  // namespace tolvenar::sharing::testing
