/*
 * Tests how the active overlay's window follows the game. It covers visibility and pick mode
 * driven by game time, level and death; the order of host calls at activation and on changes; the
 * hot key's override; and placement by monitor and side. Each test runs cycle() through the
 * OverlayTest fixture, then reads the fake host's record of the overlay window (visible,
 * ignore_cursor, size, position, scripts) beside the shared overlay state.
 */
#include "overlay/overlay_window.h"

#include <gtest/gtest.h>

#include "main/dispatch.h"
#include "overlay_fixture.h"

namespace tolvenar::testing {
namespace {

// One cycle of a game: the game time, my level and death, and what the overlay then is.
struct Step {
  double t;
  // Held as Json so cases can pass a float, a negative number or a string as the level.
  Json level;
  bool dead;
  // shown and picking are what the state and the window should be after this step's cycle.
  bool shown;
  bool picking;
};

struct VisibilityCase {
  std::string name;
  bool all_game;
  std::vector<Step> steps;
};

TEST_F(OverlayTest, VisibilityAndPickModeFollowTheGame) {
  // Traced pick windows: a level rise seen at 402 keeps the pick open through 431.9 and closes it
  // at 432, which is 30 seconds of game time. A first level read, a drop, or a non-integer level
  // opens none. A time under 90 shows the window with pick mode on.
  const std::vector<VisibilityCase> cases = {
      {"joined late: the first level only counts as read",
       false,
       {{400, 5, false, false, false},
        {402, 7, false, true, true},
        {431.9, 7, false, true, true},
        {432, 7, false, false, false}}},
      {"several thresholds at once open one pick",
       false,
       {{400, 6, false, false, false},
        {410, 12, false, true, true},
        {439.9, 12, false, true, true},
        {440, 12, false, false, false}}},
      {"level 1 never opens a pick",
       false,
       {{100, 1, false, false, false}, {110, 2, false, false, false}}},
      {"the level never goes down",
       false,
       {{400, 8, false, false, false},
        {410, 6, false, false, false},
        {420, 7, false, false, false}}},
      {"a level that is no non-negative integer counts 0",
       false,
       {{400, 6, false, false, false},
        {410, 7.0, false, false, false},
        {420, -7, false, false, false},
        {430, "7", false, false, false},
        {440, 7, false, true, true}}},
      {"the opening phase",
       false,
       {{30, 1, false, true, true}, {89.9, 1, false, true, true}, {90, 1, false, false, false}}},
      {"shown while dead",
       false,
       {{300, 9, false, false, false}, {315, 9, true, true, false}, {330, 9, false, false, false}}},
      {"all-game mode: shown throughout, picks as usual",
       true,
       {{300, 9, false, true, false}, {310, 11, false, true, true}, {340, 11, false, true, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts a new session with its own all-game setting, so a pick window or level from
    // the previous case cannot leak in.
    overlay::end_game(app);
    set_saved(&Saved::overlayAllGame, c.all_game);
    for (const auto& step : c.steps) {
      SCOPED_TRACE(step.t);
      me(step.level, step.dead);
      game(step.t);
      cycle();
      const auto s = state();
      ASSERT_TRUE(s.active);
      EXPECT_EQ(s.shown, step.shown);
      EXPECT_EQ(s.picking, step.picking);
      const auto window = host.window("overlay");
      ASSERT_TRUE(window);
      EXPECT_EQ(window->visible, step.shown);
      if (step.shown) {
        // While shown, the window lets clicks through except during a pick.
        EXPECT_EQ(window->ignore_cursor, !step.picking);
        EXPECT_TRUE(window->always_on_top);
      }
    }
  }
}

// The window operations of a session, in order: at activation the window is made, the hot
// key registered, pick mode switched on and the window placed before it is shown; a tick
// that changes nothing touches nothing; the end of the opening phase ends pick mode and
// only hides the window.
TEST_F(OverlayTest, WindowOperationsInOrderAndOnlyOnChanges) {
  // For a 1920x1080 monitor at scale 1, the window is 290x560 at x 16 and y (1080 - 560) / 2 =
  // 260.
  host.set_monitor(host::Monitor{{0, 0}, {1920, 1080}, 1.0});
  game(30);
  cycle();
  EXPECT_EQ(host.calls(),
            (std::vector<std::string>{
                "create_window overlay",
                "register_hotkey Ctrl+Shift+O",
                "ignore_cursor overlay off",
                "evaluate overlay window.setPicking(true)",
                "current_monitor overlay",
                "set_size overlay 290x560",
                "set_position overlay 16,260",
                "show overlay",
                "ignore_cursor overlay off",
                "always_on_top overlay on",
                "notify Your quick build is on screen|It shows over League in Borderless or "
                "Windowed mode. Ctrl+Shift+O hides it, and the tray menu turns it off.",
            }));
  host.clear_calls();
  game(45);
  cycle();
  // At 45 nothing changes, so the host gets no call at all.
  EXPECT_TRUE(host.calls().empty());
  game(90);
  cycle();
  // At 90 the opening phase ends, so pick mode is switched off before the window is hidden.
  EXPECT_EQ(host.calls(), (std::vector<std::string>{"ignore_cursor overlay on",
                                                    "evaluate overlay window.setPicking(false)",
                                                    "hide overlay"}));
}

TEST_F(OverlayTest, WithoutMyEntryOnlyTimeAndPickWindowDecide) {
  game(400);
  me(6);
  cycle();
  me(7);
  game(410);
  cycle();  // pick open until 440
  // From 420 on the list cannot be read; the last level read, 7, is kept, and the pick opened at
  // 410 still decides.
  live.set_reply("/playerlist", fakes::Reply::error(500));
  game(420);
  cycle();
  EXPECT_TRUE(state().shown);
  EXPECT_EQ(state().level, 7u);
  game(440);
  cycle();
  EXPECT_FALSE(state().shown);
  EXPECT_FALSE(state().picking);
}

TEST_F(OverlayTest, MarkingAnAugmentEndsPickModeInTheOpeningPhase) {
  // Page commands are routed through dispatch_command, so take_augment reaches the app as it would
  // from the page.
  host.set_command_handler([this](host::PageCommand& c) { return dispatch_command(app, c); });
  game(30);
  cycle();
  ASSERT_TRUE(state().picking);
  EXPECT_EQ(host.send_command("overlay", "take_augment", R"({"id":1234})"), "resolve:null");
  game(40);
  cycle();
  EXPECT_FALSE(state().picking);
  // Marking an augment ends the pick at the next cycle, while the opening phase still keeps the
  // window shown.
  EXPECT_TRUE(state().shown);
  EXPECT_TRUE(host.window("overlay")->ignore_cursor);
  EXPECT_EQ(host.window("overlay")->scripts.back(), "window.setPicking(false)");
}

TEST_F(OverlayTest, SetPickingActsOnlyOnAChange) {
  game(300);
  cycle();
  host.clear_calls();
  overlay::set_picking(app, true);
  overlay::set_picking(app, true);
  // The second call with true repeats the current value, so only one pair of calls is made.
  EXPECT_EQ(host.calls(), (std::vector<std::string>{"ignore_cursor overlay off",
                                                    "evaluate overlay window.setPicking(true)"}));
  overlay::set_picking(app, false);
  EXPECT_EQ(host.calls().back(), "evaluate overlay window.setPicking(false)");
}

TEST_F(OverlayTest, HotKeyOverridesTheDecisionUntilItChanges) {
  auto press = [&](host::HotkeyState state = host::HotkeyState::Pressed) {
    // Calls the handler directly; a Released state can be given to check that only presses count.
    overlay::on_overlay_hotkey(app, "Ctrl+Shift+O", state);
  };
  auto visible = [&] { return host.window("overlay")->visible; };
  game(300);
  cycle();
  ASSERT_FALSE(visible());
  press();
  EXPECT_TRUE(visible());
  EXPECT_EQ(state().forced, true);
  press(host::HotkeyState::Released);
  EXPECT_TRUE(visible());
  game(315);
  // The cycle's decision at 315 is still hidden, so the forced choice stands.
  cycle();  // same decision: the choice holds
  EXPECT_TRUE(visible());
  press();
  EXPECT_FALSE(visible());
  press();
  EXPECT_TRUE(visible());
  me(1, true);
  game(330);
  // Being dead changes the decision to shown, which clears forced even though the window was
  // already visible.
  cycle();  // the decision changes: it applies again
  EXPECT_TRUE(visible());
  EXPECT_FALSE(state().forced);
  me(1, false);
  game(345);
  cycle();
  EXPECT_FALSE(visible());
  press();
  EXPECT_TRUE(visible());

  // Inactive: a press changes nothing.
  overlay::end_game(app);
  // The state and calls are recorded after end_game, so the press is checked against an inactive
  // overlay.
  const auto before = state();
  host.clear_calls();
  press();
  EXPECT_EQ(state().forced, before.forced);
  EXPECT_FALSE(state().shown);
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(OverlayTest, HotKeyIsRegisteredAtActivationAndWiredToTheHostsHandler) {
  game(300);
  cycle();
  EXPECT_EQ(host.hotkeys(), std::vector<std::string>{"Ctrl+Shift+O"});
  host::AppConfig config;
  install_app(config);
  ASSERT_TRUE(config.on_hotkey);
  // This app config is not set up, so the press goes nowhere and must not fail.
  config.on_hotkey("Ctrl+Shift+O", host::HotkeyState::Pressed);  // before setup: ignored
  // A registration the system refuses is ignored: the overlay works without it.
  overlay::end_game(app);
  // The hot key is taken in the host beforehand, so the registration at activation is refused.
  ASSERT_TRUE(host.register_hotkey("Ctrl+Shift+O").ok());
  game(30);
  cycle();
  EXPECT_TRUE(state().active);
  EXPECT_TRUE(state().shown);
}

struct PlacementCase {
  host::Monitor monitor;
  bool right;
  host::PhysicalSize size;
  host::PhysicalPosition position;
};

TEST_F(OverlayTest, PlacementOnTheMonitor) {
  // At scale 1.5, 290x560 becomes 435x840 with a margin of 24. That gives y = (1080 - 840) / 2 =
  // 120 and a right-side x of 1920 - 435 - 24 = 1461. At 1.25, 362.5 becomes 362 and y = (1440 -
  // 700) / 2 = 370. A monitor smaller than the window pins it to its top-left corner.
  const std::vector<PlacementCase> cases = {
      {{{0, 0}, {1920, 1080}, 1.5}, false, {435, 840}, {24, 120}},
      {{{0, 0}, {1920, 1080}, 1.5}, true, {435, 840}, {1461, 120}},
      {{{-1920, 0}, {1920, 1080}, 1.0}, false, {290, 560}, {-1904, 260}},
      {{{-1920, 0}, {1920, 1080}, 1.0}, true, {290, 560}, {-306, 260}},
      {{{0, 0}, {1920, 500}, 1.0}, false, {290, 560}, {16, 0}},
      {{{100, 50}, {200, 400}, 1.0}, true, {290, 560}, {100, 50}},
      {{{0, 0}, {2560, 1440}, 1.25}, false, {362, 700}, {20, 370}},
      {{{0, 0}, {2560, 1440}, 1.25}, true, {362, 700}, {2178, 370}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.monitor.position.x) + " " + std::to_string(c.monitor.size.width) +
                 " " + std::to_string(c.monitor.scale) + (c.right ? " right" : " left"));
    // A new session for each case, so that activation places the window again on the case's
    // monitor and side.
    overlay::end_game(app);
    host.set_monitor(c.monitor);
    set_saved(&Saved::overlayRight, c.right);
    game(30);
    cycle();
    const auto window = host.window("overlay");
    ASSERT_TRUE(window && window->visible);
    ASSERT_TRUE(window->size && window->position);
    EXPECT_EQ(window->size->width, c.size.width);
    EXPECT_EQ(window->size->height, c.size.height);
    EXPECT_EQ(window->position->x, c.position.x);
    EXPECT_EQ(window->position->y, c.position.y);
  }
}

TEST_F(OverlayTest, WithoutAMonitorTheWindowIsShownWhereItIs) {
  // With no monitor there is nothing to measure, so no size or position is set.
  host.set_monitor(std::nullopt);
  game(30);
  cycle();
  const auto window = host.window("overlay");
  EXPECT_TRUE(window->visible);
  EXPECT_FALSE(window->size);
  EXPECT_FALSE(window->position);
}

TEST_F(OverlayTest, ChoosingASideMovesTheWindowAtOnceEvenWhenHidden) {
  host.set_monitor(host::Monitor{{0, 0}, {1920, 1080}, 1.5});
  game(300);
  cycle();
  ASSERT_FALSE(host.window("overlay")->visible);
  // The tray choice moves the hidden window at once, to the scale 1.5 positions: 1461 on the
  // right, 24 on the left.
  host.click_tray_item("ov_right");
  auto window = host.window("overlay");
  ASSERT_TRUE(window->position);
  EXPECT_EQ(window->position->x, 1461);
  EXPECT_FALSE(window->visible);
  host.click_tray_item("ov_left");
  EXPECT_EQ(host.window("overlay")->position->x, 24);
}

}  // namespace
}  // namespace tolvenar::testing
