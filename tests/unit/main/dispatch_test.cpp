/*
 * Tests how commands from web pages reach the shell. It covers the strict JSON decoders for the
 * take_augment and share_choice payloads, and the dispatcher that routes a command by exact window
 * label and name. The DispatchTest fixture starts the shell, then reads or writes the overlay
 * state under its mutex. host.send_command answers "resolve:...", "reject:..." or "unhandled", and
 * the host keeps windows, scripts, tray item states and calls for the assertions to read.
 */
#include "main/dispatch.h"

#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace tolvenar::testing {
namespace {

TEST(DecodeAugmentId, AcceptsExactlyTheSigned64BitIntegers) {
  struct Case {
    std::string payload;
    std::optional<std::int64_t> id;
  };
  // Only JSON integer literals within int64 are accepted. Refused: one past either end, any
  // fraction or exponent even when the value is whole, strings and other types, a key in another
  // case, a missing key, and input that is not a JSON object or not well-formed.
  const std::vector<Case> cases = {
      {R"({"id":1234})", 1234},
      {R"({"id":0})", 0},
      {R"({"id":-7})", -7},
      {R"({"id":9223372036854775807})", INT64_MAX},
      {R"({"id":-9223372036854775808})", INT64_MIN},
      {R"({"id":5,"other":"x"})", 5},
      {R"({"id":9223372036854775808})", std::nullopt},
      {R"({"id":-9223372036854775809})", std::nullopt},
      {R"({"id":1.5})", std::nullopt},
      {R"({"id":1e3})", std::nullopt},
      {R"({"id":1.0})", std::nullopt},
      {R"({"id":"42"})", std::nullopt},
      {R"({"id":true})", std::nullopt},
      {R"({"id":null})", std::nullopt},
      {R"({"id":[1]})", std::nullopt},
      {R"({"id":{}})", std::nullopt},
      {R"({"ID":1})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"(1)", std::nullopt},
      {R"({"id":1)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto decoded = decode_augment_id(c.payload);
    if (c.id) {
      ASSERT_TRUE(decoded.ok()) << c.payload;
      EXPECT_EQ(decoded.value(), *c.id) << c.payload;
    } else {
      ASSERT_FALSE(decoded.ok()) << c.payload;
      // The error names the command and the key.
      EXPECT_EQ(decoded.error().rfind("take_augment: \"id\" ", 0), 0u) << decoded.error();
    }
  }
}

TEST(DecodeShareEnabled, AcceptsOnlyTheLiterals) {
  struct Case {
    std::string payload;
    std::optional<bool> enabled;
  };
  // Only the JSON literals true and false count, and extra keys are ignored. Strings, numbers,
  // null, a key in another case and bare or malformed input are refused.
  const std::vector<Case> cases = {
      {R"({"enabled":true})", true},
      {R"({"enabled":false,"x":1})", false},
      {R"({"enabled":"true"})", {}},
      {R"({"enabled":1})", {}},
      {R"({"enabled":0})", {}},
      {R"({"enabled":null})", {}},
      {R"({"Enabled":true})", {}},
      {R"({})", {}},
      {R"(true)", {}},
      {R"(not json)", {}},
  };
  for (const auto& c : cases) {
    auto decoded = decode_share_enabled(c.payload);
    if (c.enabled) {
      ASSERT_TRUE(decoded.ok()) << c.payload;
      EXPECT_EQ(decoded.value(), *c.enabled) << c.payload;
    } else {
      ASSERT_FALSE(decoded.ok()) << c.payload;
      EXPECT_EQ(decoded.error().rfind("share_choice: \"enabled\" ", 0), 0u) << decoded.error();
    }
  }
}

class DispatchTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Every test needs a started shell, and a failed start stops the test in SetUp.
    ASSERT_TRUE(start().ok());
  }
  void open_overlay() {
    host::WindowSettings overlay;
    overlay.label = "overlay";
    ASSERT_TRUE(host.create_window(overlay).ok());
  }
  overlay::State overlay_state() {
    // Copies the state out while holding the mutex, so the assertions run without the lock held.
    std::lock_guard lock(app->overlay.mutex);
    return app->overlay.value;
  }
  // Puts the overlay into an active pick with a nonzero deadline and the override set, so a test
  // can see which of these a command resets.
  void set_active(std::vector<std::int64_t> taken, bool picking) {
    std::lock_guard lock(app->overlay.mutex);
    auto& s = app->overlay.value;
    s.active = true;
    s.taken = std::move(taken);
    s.pick_until = 300;
    s.forced = true;
    s.picking = picking;
  }
};

TEST_F(DispatchTest, OnlyTheExactNamesAreHandled) {
  // Names are matched exactly: a different case, a missing or extra character, or a trailing space
  // each miss.
  for (auto name : {"Take_augment", "take_augmen", "take_augment ", "share", "SHARE_CHOICE", ""})
    EXPECT_EQ(host.send_command("overlay", name, R"({"id":1})"), "unhandled") << name;
  EXPECT_EQ(host.send_command("overlay", "take_augment", R"({"id":1})"), "resolve:null");
}

TEST_F(DispatchTest, TakeAugmentWhileInactiveChangesNothing) {
  open_overlay();
  // Calls are cleared after the window opens, so the check below sees only what the command did.
  host.clear_calls();
  EXPECT_EQ(host.send_command("overlay", "take_augment", R"({"id":1})"), "resolve:null");
  EXPECT_TRUE(overlay_state().taken.empty());
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(DispatchTest, TakeAugmentTogglesAndTellsThePage) {
  open_overlay();
  set_active({11, 22}, true);

  // An id not yet taken is appended and ends the pick: the deadline becomes 0 and the override and
  // picking are cleared. The page is told the new list and that picking stopped, and the window is
  // left ignoring the cursor.
  EXPECT_EQ(host.send_command("overlay", "take_augment", R"({"id":33})"), "resolve:null");
  auto s = overlay_state();
  EXPECT_EQ(s.taken, (std::vector<std::int64_t>{11, 22, 33}));
  EXPECT_EQ(s.pick_until, 0);
  EXPECT_FALSE(s.forced);
  EXPECT_FALSE(s.picking);
  auto window = host.window("overlay");
  EXPECT_EQ(window->scripts,
            (std::vector<std::string>{"window.markTaken([11,22,33])", "window.setPicking(false)"}));
  EXPECT_TRUE(window->ignore_cursor);

  // The same id again: removed, order kept, pick window and override untouched.
  set_active({11, 22, 33}, false);
  // An id already taken is removed, and only the new list is sent to the page.
  EXPECT_EQ(host.send_command("overlay", "take_augment", R"({"id":11})"), "resolve:null");
  s = overlay_state();
  EXPECT_EQ(s.taken, (std::vector<std::int64_t>{22, 33}));
  EXPECT_EQ(s.pick_until, 300);
  EXPECT_EQ(s.forced, true);
  EXPECT_EQ(host.window("overlay")->scripts.back(), "window.markTaken([22,33])");

  set_active({-5}, false);
  host.send_command("overlay", "take_augment", R"({"id":-5})");
  // Removing the last id sends an empty array.
  EXPECT_EQ(host.window("overlay")->scripts.back(), "window.markTaken([])");
}

TEST_F(DispatchTest, TakeAugmentWithoutWindowStillChangesTheList) {
  set_active({}, true);
  // The state changes even when there is no overlay window to tell.
  EXPECT_EQ(host.send_command("overlay", "take_augment", R"({"id":0})"), "resolve:null");
  EXPECT_EQ(overlay_state().taken, (std::vector<std::int64_t>{0}));
  EXPECT_FALSE(overlay_state().picking);
}

TEST_F(DispatchTest, RefusedArgumentsHaveNoEffect) {
  open_overlay();
  set_active({1}, true);
  auto answer = host.send_command("overlay", "take_augment", R"({"id":"1"})");
  // A decode failure rejects the call before any state or file is touched.
  EXPECT_EQ(answer.rfind("reject:", 0), 0u) << answer;
  EXPECT_EQ(overlay_state().taken, std::vector<std::int64_t>{1});
  EXPECT_TRUE(overlay_state().picking);

  answer = host.send_command("share", "share_choice", R"({"enabled":"true"})");
  EXPECT_EQ(answer.rfind("reject:", 0), 0u) << answer;
  EXPECT_FALSE(std::filesystem::exists(sharing_file()));
}

TEST_F(DispatchTest, ShareChoiceRecordsClosesTheWindowAndMarksTheItem) {
  host::WindowSettings share;
  share.label = "share";
  share.page = "share.html";
  ASSERT_TRUE(host.create_window(share).ok());
  EXPECT_EQ(host.send_command("share", "share_choice", R"({"enabled":true})"), "resolve:null");
  // The share window is closed after the choice, and the tray item shows the saved value.
  EXPECT_FALSE(host.window("share"));
  EXPECT_EQ(host.tray_item_checked("share"), true);
  // The file is written as indented JSON, with the choice marked as asked.
  EXPECT_EQ(read_file(sharing_file()),
            "{\n  \"asked\": true,\n  \"enabled\": true,\n  \"sent\": []\n}");
  EXPECT_TRUE(host.window("main"));  // the close of "share" left main alone

  // Again, with no "share" window open.
  EXPECT_EQ(host.send_command("share", "share_choice", R"({"enabled":false})"), "resolve:null");
  EXPECT_EQ(host.tray_item_checked("share"), false);
  std::lock_guard lock(app->sharing.mutex);
  // The state in memory holds asked as true and the latest choice.
  EXPECT_EQ(app->sharing.state, (sharing::State{true, false, {}}));
}

// Each command is granted to one window, whatever page it shows: "share_choice" to the
// consent window, "take_augment" to the overlay. From any other window a call is refused as
// an unknown command and changes nothing.
TEST_F(DispatchTest, CommandsFromOtherWindowsAreRefusedAndChangeNothing) {
  open_overlay();
  host::WindowSettings share;
  share.label = "share";
  share.page = "share.html";
  ASSERT_TRUE(host.create_window(share).ok());
  set_active({1}, true);
  host.clear_calls();
  struct Case {
    std::string window, name, payload;
  };
  // The mismatches include a different case, a trailing space, an empty label, and windows that
  // exist but were not given the command.
  const std::vector<Case> cases = {
      {"main", "share_choice", R"({"enabled":true})"},
      {"companion", "share_choice", R"({"enabled":true})"},
      {"overlay", "share_choice", R"({"enabled":true})"},
      {"Share", "share_choice", R"({"enabled":true})"},
      {"", "share_choice", R"({"enabled":true})"},
      {"main", "take_augment", R"({"id":2})"},
      {"companion", "take_augment", R"({"id":2})"},
      {"share", "take_augment", R"({"id":2})"},
      {"overlay ", "take_augment", R"({"id":2})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host.send_command(c.window, c.name, c.payload), "unhandled")
        << c.window << " " << c.name;
  // Afterwards nothing was written, checked, closed or changed, and the host saw no calls.
  EXPECT_FALSE(std::filesystem::exists(sharing_file()));
  EXPECT_EQ(host.tray_item_checked("share"), false);
  EXPECT_TRUE(host.window("share"));
  EXPECT_EQ(overlay_state().taken, std::vector<std::int64_t>{1});
  EXPECT_TRUE(overlay_state().picking);
  EXPECT_TRUE(host.calls().empty()) << ::testing::PrintToString(host.calls());
}

}  // namespace
}  // namespace tolvenar::testing
