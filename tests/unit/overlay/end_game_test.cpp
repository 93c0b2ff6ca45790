#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "overlay/overlay_window.h"
#include "overlay_fixture.h"

namespace tolvenar::testing {
namespace {

// A game in which nothing differs between the teams: every sample's chance is 0.5.
class EndGameTest : public OverlayTest {
 public:
  void SetUp() override {
    OverlayTest::SetUp();
    even_teams();
    live.set_json("/eventdata", R"({"Events":[{"EventName":"GameEnd","Result":"Win"}]})");
  }

  void even_teams() {
    live.set_json("/playerlist", Json::array({player("Other#EUW", "Zoe", "CHAOS", 5),
                                              player(ME, "Yorick", "ORDER", 5)})
                                     .dump());
  }

  // Activates at `from` and samples at each of `times`.
  void play(double from, const std::vector<double>& times) {
    game(from);
    cycle();
    ASSERT_TRUE(state().active);
    for (double t : times) {
      game(t);
      cycle();
    }
  }

  std::optional<std::string> companion_script() {
    std::lock_guard lock(app->companion.mutex);
    return app->companion.value.pending_script;
  }
};

constexpr const char* REVIEW_AT_300 =
    R"(window.showReview({"ffFrom":null,"points":[[300.0,0.5]],"result":"Win","turns":[]}))";

TEST_F(EndGameTest, TheGamesEndShowsItsReviewInTheCompanion) {
  play(298, {300});
  no_game();
  EXPECT_EQ(cycle(), overlay::OVERLAY_PERIOD);

  const auto s = state();
  EXPECT_FALSE(s.active);
  EXPECT_FALSE(s.shown);
  EXPECT_TRUE(s.samples.empty());
  EXPECT_FALSE(s.result);
  EXPECT_FALSE(host.window("overlay"));
  EXPECT_TRUE(host.hotkeys().empty());
  EXPECT_EQ(companion_script(), REVIEW_AT_300);
  EXPECT_TRUE(host.window("companion"));
  EXPECT_EQ(calls_starting("destroy overlay"), 1u);
  EXPECT_EQ(calls_starting("unregister_hotkey Ctrl+Shift+O"), 1u);

  // Later cycles without a game do nothing more.
  host.clear_calls();
  cycle();
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(EndGameTest, ReviewOnlyForLongEnoughGamesWithTheCompanionOn) {
  struct Case {
    std::string name;
    double from;
    std::vector<double> samples;
    bool companion_off;
    bool review;
  };
  const std::vector<Case> cases = {
      {"last sample at 300", 284, {285, 300}, false, true},
      {"last sample at 299.9", 284, {284.9, 299.9}, false, false},
      {"ended before the first sample", 400, {}, false, false},
      {"companion off", 298, {300}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(app->companion.mutex);
      app->companion.value.pending_script.reset();
    }
    if (host.window("companion")) host.destroy("companion");
    set_saved(&Saved::companionOff, c.companion_off);
    play(c.from, c.samples);
    no_game();
    cycle();
    EXPECT_FALSE(state().active);
    EXPECT_TRUE(state().samples.empty());
    EXPECT_FALSE(host.window("overlay"));
    EXPECT_EQ(companion_script().has_value(), c.review);
    EXPECT_EQ(host.window("companion").has_value(), c.review);
  }
}

TEST_F(EndGameTest, TheReviewReopensACompanionTheUserClosed) {
  {
    std::lock_guard lock(app->companion.mutex);
    app->companion.value.closed = true;
  }
  play(298, {300});
  no_game();
  cycle();
  std::lock_guard lock(app->companion.mutex);
  EXPECT_FALSE(app->companion.value.closed);
  EXPECT_EQ(app->companion.value.pending_script, REVIEW_AT_300);
}

TEST_F(EndGameTest, SwitchingTheOverlayOffMidGameEndsItWithAReview) {
  play(298, {300});
  host.click_tray_item("ov_on");
  EXPECT_FALSE(state().active);
  EXPECT_FALSE(host.window("overlay"));
  EXPECT_TRUE(host.hotkeys().empty());
  EXPECT_EQ(companion_script(), REVIEW_AT_300);
  // The game goes on, but the loop no longer looks.
  live.server().clear_requests();
  game(330);
  cycle();
  EXPECT_TRUE(live.requests().empty());
  EXPECT_FALSE(state().active);
}

TEST_F(EndGameTest, SwitchingTheOverlayOffOutsideAGame) {
  host::WindowSettings leftover;
  leftover.label = "overlay";
  ASSERT_TRUE(host.create_window(leftover).ok());
  {
    std::lock_guard lock(app->overlay.mutex);
    app->overlay.value.shown = true;
  }
  host.click_tray_item("ov_on");
  EXPECT_FALSE(state().shown);
  EXPECT_FALSE(host.window("overlay"));
  EXPECT_EQ(calls_starting("unregister_hotkey"), 0u);
  EXPECT_FALSE(companion_script());
}

// The game's service misses reads in the middle of a game, before the game reported its
// end. An outage shorter than the grace keeps the session: its samples, its taken augments
// and its window; one that lasts ends it with the review of the game so far, and the next
// good read starts a fresh session.
TEST_F(EndGameTest, AShortOutageKeepsTheSessionALongOneEndsIt) {
  struct Case {
    const char* name;
    int dropped;  // consecutive failed reads, 2 s apart
    fakes::Reply failure;
    bool ends;
  };
  const Case cases[] = {
      {"one read", 1, fakes::Reply::error(503), false},
      {"two reads", 2, fakes::Reply::text("<html>busy</html>", "text/html"), false},
      {"seven reads (14 s)", 7, fakes::Reply::error(503), false},
      {"many reads", 10, fakes::Reply::error(404), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    overlay::end_game(app);
    if (host.window("companion")) host.destroy("companion");
    {
      std::lock_guard lock(app->companion.mutex);
      app->companion.value.pending_script.reset();
    }
    host.clear_calls();
    live.set_json("/eventdata", R"({"Events":[{"EventName":"GameStart"}]})");
    play(298, {300, 315});
    {
      std::lock_guard lock(app->overlay.mutex);
      app->overlay.value.taken = {7};
    }
    for (int i = 0; i < c.dropped; ++i) {
      live.set_reply("/gamestats", c.failure);
      now += overlay::OVERLAY_SMART_PERIOD;  // the sleep before the cycle
      cycle();
    }
    const auto during = state();
    EXPECT_EQ(during.active, !c.ends);
    EXPECT_EQ(host.window("overlay").has_value(), !c.ends);
    EXPECT_EQ(companion_script().has_value(), c.ends);
    if (c.ends) {
      EXPECT_EQ(companion_script(),
                R"(window.showReview({"ffFrom":null,"points":[[300.0,0.5],[315.0,0.5]],)"
                R"("result":null,"turns":[]}))");
    } else {
      EXPECT_EQ(during.samples.size(), 2u);
      EXPECT_EQ(during.taken, std::vector<std::int64_t>{7});
    }

    // The service answers again.
    game(330);
    cycle();
    const auto after = state();
    EXPECT_TRUE(after.active);
    EXPECT_EQ(after.samples.size(), c.ends ? 0u : 3u);
    EXPECT_EQ(after.taken.empty(), c.ends);
    EXPECT_EQ(calls_starting("create_window overlay"), c.ends ? 2u : 1u);
    EXPECT_EQ(calls_starting("destroy overlay"), c.ends ? 1u : 0u);
  }
}

// The game reports its end and its service goes away at once, before the next sample is
// due, or at a sample, or after a short outage: the result is taken the cycle it appears,
// the next silence ends the session at once, and the review has the result.
TEST_F(EndGameTest, TheResultIsTakenAsSoonAsTheGameReportsIt) {
  struct Case {
    const char* name;
    double seen_at;  // game time of the cycle that first finds the end event
    bool outage_before;
  };
  const Case cases[] = {
      {"between two samples", 305, false},
      {"at a sample", 315, false},
      {"after a short outage", 306, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    overlay::end_game(app);
    {
      std::lock_guard lock(app->companion.mutex);
      app->companion.value.pending_script.reset();
    }
    live.set_json("/eventdata", R"({"Events":[{"EventName":"GameStart"}]})");
    play(298, {300});
    if (c.outage_before) {
      live.set_reply("/gamestats", fakes::Reply::error(503));
      now += cycle();
      ASSERT_TRUE(state().active);
    }
    live.set_json(
        "/eventdata",
        R"({"Events":[{"EventName":"GameStart"},{"EventName":"GameEnd","Result":"Lose"}]})");
    live.server().clear_requests();
    game(c.seen_at);
    cycle();
    EXPECT_EQ(state().result, "Lose");
    EXPECT_EQ(live_requests("/eventdata"), 1u);

    // With the result known, a cycle without a sample no longer reads the events.
    game(c.seen_at + 1);
    cycle();
    EXPECT_EQ(live_requests("/eventdata"), 1u);

    live.set_reply("/gamestats", fakes::Reply::error(503));
    cycle();
    EXPECT_FALSE(state().active);
    const auto review = companion_script();
    ASSERT_TRUE(review);
    EXPECT_NE(review->find(R"("result":"Lose")"), std::string::npos) << *review;
  }
}

TEST_F(EndGameTest, TrayAndLoopEndingAtOnceGiveOneReview) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    if (host.window("companion")) host.destroy("companion");
    host.clear_calls();
    play(298, {300});
    // The loop's thread waits for the main thread to release the hot key; the main thread
    // meanwhile runs the tray's call and then serves the loop's task.
    std::atomic<bool> done = false;
    std::thread loop([&] {
      overlay::end_game(app);
      done = true;
    });
    overlay::end_game(app);
    while (!done) {
      host.pump();
      std::this_thread::yield();
    }
    loop.join();
    EXPECT_EQ(calls_starting("unregister_hotkey"), 1u);
    EXPECT_EQ(calls_starting("create_window companion"), 1u);
    EXPECT_FALSE(host.window("overlay"));
    EXPECT_TRUE(host.hotkeys().empty());
    EXPECT_EQ(companion_script(), REVIEW_AT_300);
  }
}

// The tray switches the overlay off while the loop is making the overlay's window: the
// loop's activation must not leave the window or the hot key behind.
class TrayDuringCreationHost : public fakes::FakeHost {
 public:
  Result<void> create_window(const host::WindowSettings& settings) override {
    if (settings.label == "overlay" && before_overlay) std::exchange(before_overlay, nullptr)();
    return FakeHost::create_window(settings);
  }
  std::function<void()> before_overlay;
};

TEST(OverlaySession, SwitchedOffWhileTheWindowIsMadeLeavesNothingBehind) {
  // A fixture of its own: the racing host.
  TrayDuringCreationHost racing;
  fakes::FakeLiveClient live(0);
  fakes::FakeSite site;
  const ScopedSiteConfig site_config_scope({site.origin(), site.cert_file()});
  const test_support::ScopedLeastTimeout patient_agents;
  site.set_document("/data/overlay.json", BUILDS);
  const TempDir folder("tolvenar-overlay");
  auto app = std::make_shared<App>(racing);
  app->icon = tiny_icon();
  ASSERT_TRUE(setup_without_threads(app, folder.path()).ok());
  live.set_json("/gamestats", R"({"gameMode":"KIWI","gameTime":300})");
  live.set_json("/activeplayername", Json(ME).dump());
  live.set_json("/playerlist", Json::array({player(ME, "Yorick", "ORDER", 5)}).dump());
  racing.before_overlay = [&] { racing.click_tray_item("ov_on"); };
  overlay::OverlayServices services;
  services.live = overlay::LiveAgent{build_local_agent(), live.base_url()};
  overlay::overlay_cycle(app, services);

  EXPECT_FALSE(racing.window("overlay"));
  EXPECT_TRUE(racing.hotkeys().empty());
  EXPECT_TRUE(racing.notifications().empty());
  {
    std::lock_guard lock(app->overlay.mutex);
    EXPECT_FALSE(app->overlay.value.active);
  }
}

}  // namespace
}  // namespace tolvenar::testing
