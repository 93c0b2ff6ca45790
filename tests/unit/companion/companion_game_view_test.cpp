// The companion loop in a game: the live views it sends the window, spaced by game time,
// the history, the hints, the team fit and the note at the end of the game.
#include <gtest/gtest.h>

#include "companion/companion_window.h"
#include "companion_loop_fixture.h"
#include "review/win_model.h"

namespace tolvenar::companion {
namespace {

using testing::CompanionLoopTest;
using testing::real_json;
using testing::small_game;

TEST_F(CompanionLoopTest, GameViewFromRealLiveData) {
  in_game(false);
  {
    std::lock_guard lock(app->overlay.mutex);
    app->overlay.value.taken = {1105, -7};
  }
  // A capture from before Riot IDs: the active player is named by "summonerName" only, so
  // no player is found for the empty Riot ID and no view is sent.
  const Json document = real_json("liveclient_allgamedata_aram_midgame_1.json");
  live_document(document);
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_FALSE(host.window_exists("companion"));
  // Even with no view sent, the loop records the capture's game time.
  EXPECT_EQ(state().last_time, 1741.506591796875);

  // The same capture as a current client writes it: "activePlayer" carries the Riot ID,
  // which a pre-Riot-ID player list matches by "summonerName".
  Json current = document;
  // With `riotId` set to a name in the pre-Riot-ID player list, the active player is now matched
  // through "summonerName".
  current["activePlayer"]["riotId"] = "summonerName8";
  // The new game time is about 8.7 s past the recorded 1741.5, which is more than the 5 s spacing
  // that `GameViewsSpacedByGameTime` shows, so a view is due.
  current["gameData"]["gameTime"] = 1750.25;
  live_document(current);
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  // The whole view is the pending script. "taken" repeats the overlay value set above, and "live"
  // is null because live analysis is unavailable.
  EXPECT_EQ(state().pending_script,
            R"(window.showGame({"champ":"Vayne","dead":false,"enemies":[)"
            R"({"champ":"Seraphine","items":[4637,3040,6653,3158,3116,3011,2052]},)"
            R"({"champ":"Jhin","items":[6671,3009,3094,3031,3072,3033]},)"
            R"({"champ":"Neeko","items":[3157,6655,3020,3089,3102,3145,2052]},)"
            R"({"champ":"Ezreal","items":[6632,3042,3158,6694,3153,3155,2052]},)"
            R"({"champ":"Vex","items":[4636,3157,3089,4645,4628,3020,2052]}],)"
            R"("gold":1172.5576171875,"items":[6673,3111,3153,3091,3072,3094,2052],)"
            R"("level":18,"live":null,"skills":[5,5,5,3],"t":1750.25,"taken":[1105,-7]}))");
  ASSERT_TRUE(host.window_exists("companion"));
  EXPECT_FALSE(host.window("companion")->settings.focused);
  // Live analysis unavailable for this account: asked once, no team-fit fetch.
  EXPECT_EQ(site.posts("/api/history").size(), 1u);
  EXPECT_EQ(state().available, false);
  EXPECT_EQ(site_gets("/data/team-fit.json"), 0u);
  EXPECT_TRUE(state().history.empty());
  // Every request to the live service goes to the all-game-data endpoint and carries no
  // `Authorization` header.
  for (const auto& request : live.requests()) {
    EXPECT_EQ(request.target, "/liveclientdata/allgamedata");
    EXPECT_FALSE(request.header("Authorization"));
  }
}

TEST_F(CompanionLoopTest, LiveViewWhenTheSiteAllowsIt) {
  in_game(true);
  site.set_document("/data/team-fit.json", R"({"champions":{"Ahri":[0.6],"Zed":[0.45]}})");
  const Json document = real_json("liveclient_allgamedata_aram_gameend_2.json");
  Json current = document;
  current["activePlayer"]["riotId"] = "summonerName3";
  live_document(current);
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);

  const double t = 1551.8023681640625;
  const review::TeamFit fit{{"Ahri", 0.6}, {"Zed", 0.45}};
  // The expected chance comes from the same win model applied to the unmodified capture, for team
  // "ORDER", with the fit served above. The view holds it as "win" and as the single history point
  // `[t, p]`.
  const double p = review::win_probability(review::build_game_sample(
      t, "ORDER", document["allPlayers"], document["events"]["Events"], fit));
  const Json view = last_game_view();
  EXPECT_EQ(view["champ"], "Yorick");
  // "ffLine" is the surrender line at minute `t / 60`, about 25.9 here.
  EXPECT_EQ(view["live"], (Json{{"win", p},
                                {"ffLine", *review::surrender_line(t / 60)},
                                {"ffHint", false},
                                {"history", Json::array({Json::array({t, p})})}}));
  EXPECT_EQ(state().available, true);
}

TEST_F(CompanionLoopTest, GameViewsSpacedByGameTime) {
  in_game(false);
  // (game time, whether a view is sent)
  const std::pair<double, bool> steps[] = {{100, true}, {103, false}, {104.9, false}, {105, true},
                                           {900, true}, {20, true},   {24.9, false},  {25, true}};
  for (const auto& [t, sent] : steps) {
    live_document(small_game(t));
    const auto before = game_views();
    ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
    EXPECT_EQ(game_views() - before, sent ? 1u : 0u) << t;
    if (sent) {
      EXPECT_EQ(last_game_view()["t"], t);
    }
  }
}

TEST_F(CompanionLoopTest, LoadingScreenSendsNothing) {
  in_game(false);
  // Both a 404 and a non-JSON reply count as a game still loading. No window opens, `last_time`
  // stays 0 and the client connection is kept.
  live.set_reply("/allgamedata", fakes::Reply::error(404));
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  live.set_reply("/allgamedata", fakes::Reply::text("loading"));
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_FALSE(host.window_exists("companion"));
  EXPECT_EQ(state().last_time, 0);
  EXPECT_TRUE(loop.client);
}

TEST_F(CompanionLoopTest, HistoryKeepsOnePointPerSpacing) {
  in_game(true);
  for (double t : {100.0, 110.0, 115.0, 112.0, 135.0}) {
    live_document(small_game(t));
    ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  }
  const auto history = state().history;
  // Only 100, 115 and 135 are kept in the history. 110 is just 10 s after 100, and 112 lies before
  // the kept 115.
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].first, 100);
  EXPECT_EQ(history[1].first, 115);
  EXPECT_EQ(history[2].first, 135);
  const Json view = last_game_view();
  EXPECT_EQ(view["live"]["history"].size(), 3u);
  EXPECT_EQ(view["live"]["history"][2][1], history[2].second);
  // Before minute 8 there is no line.
  EXPECT_TRUE(view["live"]["ffLine"].is_null());
  EXPECT_EQ(view["live"]["ffHint"], false);
}

TEST_F(CompanionLoopTest, SurrenderHintAfterAMinuteUnderTheLine) {
  in_game(true);
  // My team far behind in levels: the chance is under the line.
  for (int t = 600; t <= 660; t += 5) {
    // This `small_game` call is the far-behind-in-levels game described above. Below the line,
    // `ff_since` holds the first such time, 600, and the hint turns on once 60 s have passed, from
    // 660.
    live_document(small_game(t, 1, 18));
    ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
    const Json live = last_game_view()["live"];
    ASSERT_LT(live["win"].get<double>(), live["ffLine"].get<double>());
    EXPECT_EQ(state().ff_since, 600);
    EXPECT_EQ(live["ffHint"], t >= 660) << t;
  }
  // The levels are reversed, which lifts the chance above the line, turns the hint off and clears
  // `ff_since`.
  live_document(small_game(665, 18, 1));
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_EQ(last_game_view()["live"]["ffHint"], false);
  EXPECT_EQ(state().ff_since, std::nullopt);
}

TEST_F(CompanionLoopTest, TeamFitFetchedAgainAfterAnHour) {
  in_game(true);
  site.fail_with_status("/data/team-fit.json", 500);
  auto fetches = [&] {
    std::size_t n = 0;
    for (const auto& request : site.requests()) n += request.path() == "/data/team-fit.json";
    return n;
  };
  double t = 100;
  auto step = [&](std::chrono::seconds later) {
    now += later;
    live_document(small_game(t += 5));
    ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  };
  step(0s);
  // The failed fetch still counts: `team_fit` stays empty and the next attempt waits like any
  // other.
  EXPECT_EQ(fetches(), 1u);
  EXPECT_TRUE(loop.team_fit.empty());
  site.clear_failure("/data/team-fit.json");
  site.set_document("/data/team-fit.json", R"({"champions":{"Ahri":[0.7]}})");
  // 3600 s after the fetch is not more than an hour, so there is no new request; one second more
  // brings the refetch.
  step(3600s);  // exactly an hour is not more
  EXPECT_EQ(fetches(), 1u);
  step(1s);
  EXPECT_EQ(fetches(), 2u);
  EXPECT_EQ(loop.team_fit, (review::TeamFit{{"Ahri", 0.7}}));
  step(10s);
  EXPECT_EQ(fetches(), 2u);
}

TEST_F(CompanionLoopTest, GameOverNoteReplacesTheGameView) {
  in_game(false);
  live_document(small_game(300));
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  page_loaded();
  host.clear_calls();
  client_in("EndOfGame");
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  // Once the page has loaded, the change to "EndOfGame" evaluates the note in the window directly
  // and keeps it as the pending script.
  EXPECT_EQ(host.calls(), (std::vector<std::string>{"evaluate companion window.showOver()"}));
  EXPECT_EQ(state().pending_script, "window.showOver()");
  // Only a change away from the game sends it.
  host.clear_calls();
  // The phase is unchanged, so nothing is sent again.
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(CompanionLoopTest, GameOverNoteNotSent) {
  struct Case {
    const char* name;
    std::function<void()> before_end;
    std::string pending;  // pending script afterwards
  };
  const std::string review = R"(window.showReview({"win":1}))";
  const Case cases[] = {
      {"a review is on screen", [&] { show_in_companion(app, review); }, review},
      {"the user closed the window", [this] { host.request_close("companion"); },
       "window.showGame"},
      {"the tray destroyed the window", [this] { close_companion(app); }, "window.showGame"},
  };
  for (const Case& c : cases) {
    in_game(false);
    {
      std::lock_guard lock(app->companion.mutex);
      // Each case starts from an empty companion state. The end of the loop body also closes the
      // window and drops the client, so no case affects the next.
      app->companion.value = {};
    }
    live_document(small_game(300));
    ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD) << c.name;
    c.before_end();
    host.clear_calls();
    client_in("WaitingForStats");
    ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD) << c.name;
    EXPECT_TRUE(host.calls().empty()) << c.name;
    // In each case the pending script stays what it was before the game ended: the review, or the
    // last game view.
    EXPECT_TRUE(state().pending_script->starts_with(c.pending)) << c.name;
    EXPECT_EQ(state().phase, "WaitingForStats") << c.name;
    close_companion(app);
    game.reset();
    loop.client.reset();
  }
}

TEST_F(CompanionLoopTest, StartedDuringAGameSendsViewsAtOnce) {
  in_game(false);
  live_document(small_game(1200));
  // A game already 1200 s in when the loop starts opens the window on the first cycle with the
  // phase "InProgress".
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_EQ(state().phase, "InProgress");
  ASSERT_TRUE(host.window_exists("companion"));
  page_loaded();
  // The game view is held until the page finishes loading, then delivered as the window's only
  // script.
  EXPECT_EQ(scripts().size(), 1u);
  EXPECT_TRUE(scripts()[0].starts_with("window.showGame("));
}

}  // namespace
}  // namespace tolvenar::companion
