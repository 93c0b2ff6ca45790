// The companion loop's cycle against the fake game client, the fake Live Client Data
// service, the fake site and the fake host.
#include <gtest/gtest.h>

#include "companion_loop_fixture.h"
#include "support/files.h"
#include "support/socket_tables.h"
#include "support/temp_dir.h"

namespace tolvenar::companion {
namespace {

using testing::CHAMP_SELECT;
using testing::CompanionLoopTest;
using testing::PHASE;
using testing::real_json;
using testing::REGION;
using testing::SESSION;
using testing::small_game;
using testing::TOKEN;

TEST_F(CompanionLoopTest, WithoutAClientItSearchesAgainLater) {
  EXPECT_EQ(cycle(), COMPANION_IDLE_PERIOD);
  EXPECT_EQ(cycle(), COMPANION_IDLE_PERIOD);
  EXPECT_EQ(searches, 2);

  start_client();
  client_in("Lobby");
  EXPECT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_EQ(searches, 3);  // the client is kept
  EXPECT_EQ(state().phase, "Lobby");
  // Every request carries the client's authorization.
  for (const auto& request : game->requests()) {
    EXPECT_EQ(request.header("Authorization"), basic_authorization(game->password()));
  }
  EXPECT_FALSE(host.window_exists("companion"));
}

// Any local user may listen on a loopback port: a client port or a live data port another
// user listens on is "no client" or "no game", and nothing is sent there, the password least
// of all.
TEST_F(CompanionLoopTest, ServicesOfAnotherUserAreNeverAsked) {
  using test_support::my_uid;
  using test_support::OTHER_UID;
  using test_support::ScopedSocketTables;
  in_game(false);
  live_document(small_game(100));
  const auto client_port = static_cast<std::uint16_t>(game->port());
  const auto live_port = static_cast<std::uint16_t>(live.port());
  {
    const ScopedSocketTables tables({client_port, live_port}, OTHER_UID);
    EXPECT_EQ(cycle(), COMPANION_IDLE_PERIOD);
    EXPECT_FALSE(loop.client);
    EXPECT_TRUE(game->requests().empty());
    EXPECT_EQ(live_requests(), 0u);
  }
  {
    const ScopedSocketTables tables(SocketTables{test_support::listening({client_port}, my_uid()) +
                                                     test_support::tcp_row(live_port, OTHER_UID),
                                                 "", my_uid()});
    EXPECT_EQ(cycle(), COMPANION_POLL_PERIOD);
    EXPECT_TRUE(loop.client);
    EXPECT_GT(client_requests(PHASE), 0u);
    EXPECT_EQ(live_requests(), 0u);
    EXPECT_FALSE(host.window_exists("companion"));
  }
  // The kernel's own tables: both fakes listen as this user.
  EXPECT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_GT(live_requests(), 0u);
}

// The client found earlier is checked again before every request: once its port is taken
// over by a listener of another user, nothing more goes there, the password least of all,
// and the client is dropped (the next cycle searches again).
TEST_F(CompanionLoopTest, AClientPortTakenOverByAnotherUserIsAskedNoMore) {
  using test_support::my_uid;
  using test_support::OTHER_UID;
  start_client();
  client_in("Lobby");
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  ASSERT_TRUE(loop.client);
  const std::size_t sent = game->requests().size();
  const int searched = searches;
  {
    const auto client_port = static_cast<std::uint16_t>(game->port());
    const test_support::ScopedSocketTables tables({client_port}, OTHER_UID);
    EXPECT_EQ(cycle(), COMPANION_IDLE_PERIOD);
    EXPECT_FALSE(loop.client);
    EXPECT_EQ(game->requests().size(), sent);
    EXPECT_EQ(searches, searched);
  }
  // The listener is this user's again: the next cycle finds the client and asks it.
  EXPECT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_GT(game->requests().size(), sent);
  EXPECT_EQ(searches, searched + 1);
}

TEST_F(CompanionLoopTest, FailedGameFlowRequestDropsTheClient) {
  const std::pair<const char*, fakes::Reply> failures[] = {
      {"error status", fakes::Reply::error(500)},
      {"not JSON", fakes::Reply::text("InProgress")},
      {"not a JSON text", fakes::Reply::json(R"({"phase":"InProgress"})")},
  };
  start_client();
  for (const auto& [what, reply] : failures) {
    client_in("Lobby");
    ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD) << what;
    const int searched = searches;
    const auto sessions = client_requests(SESSION);
    game->set_reply(PHASE, reply);
    EXPECT_EQ(cycle(), COMPANION_IDLE_PERIOD) << what;
    EXPECT_FALSE(loop.client) << what;
    EXPECT_EQ(client_requests(SESSION), sessions) << what;  // the cycle stopped there
    EXPECT_EQ(searches, searched) << what;
    // The next cycle searches again and finds the client.
    client_in("Lobby");
    EXPECT_EQ(cycle(), COMPANION_POLL_PERIOD) << what;
    EXPECT_EQ(searches, searched + 1) << what;
  }
}

TEST_F(CompanionLoopTest, OtherClientFailuresKeepTheClient) {
  start_client();
  client_in("InProgress");
  game->set_reply(SESSION, fakes::Reply::error(404));
  EXPECT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_TRUE(loop.client);
  EXPECT_EQ(live_requests(), 0u);  // no session: not Mayhem
}

TEST_F(CompanionLoopTest, SwitchedOffLooksAtNothing) {
  start_client();
  client_in("ChampSelect");
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  {
    std::lock_guard lock(app->store.mutex);
    app->store.saved.companionOff = true;
  }
  const auto before = game->requests().size();
  EXPECT_EQ(cycle(), COMPANION_IDLE_PERIOD);
  EXPECT_EQ(game->requests().size(), before);
  EXPECT_TRUE(loop.client);
  EXPECT_EQ(searches, 1);

  // The first cycle after switching on compares with the phase stored before.
  client_in("InProgress", "ARAM");
  {
    std::lock_guard lock(app->store.mutex);
    app->store.saved.companionOff = false;
  }
  EXPECT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_EQ(state().phase, "InProgress");
  EXPECT_EQ(searches, 1);
}

TEST_F(CompanionLoopTest, PickViewSentOnlyWhenItChanges) {
  start_client();
  client_in("ChampSelect");
  Json session = real_json("lcu_champ_select_session_custom_blind.json");
  game->set_json(CHAMP_SELECT, session.dump());

  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  const std::string first = R"(window.showPick({"allies":[],"bench":[],"mine":null}))";
  EXPECT_EQ(state().pending_script, first);
  auto window = host.window("companion");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->settings.page, "companion.html");
  EXPECT_FALSE(window->settings.focused);
  EXPECT_TRUE(window->scripts.empty());
  page_loaded();
  EXPECT_EQ(scripts(), std::vector<std::string>{first});

  // The same champion select again: nothing is sent.
  host.clear_calls();
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_TRUE(host.calls().empty());

  // A champion chosen, an ally and a bench champion appear: sent at once.
  session["myTeam"][0]["championId"] = 103;
  session["myTeam"].push_back({{"cellId", 1}, {"championId", 86}});
  session["benchChampions"] = Json::array({{{"championId", 0}}, {{"championId", 222}}});
  game->set_json(CHAMP_SELECT, session.dump());
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  const std::string second = R"(window.showPick({"allies":[86],"bench":[222],"mine":103}))";
  EXPECT_EQ(host.calls(), std::vector<std::string>{"evaluate companion " + second});
  EXPECT_EQ(live_requests(), 0u);
}

TEST_F(CompanionLoopTest, ChampSelectWithoutSessionSendsNothing) {
  start_client();
  client_in("ChampSelect");
  game->set_reply(CHAMP_SELECT, fakes::Reply::error(404));
  EXPECT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_TRUE(loop.client);
  EXPECT_FALSE(host.window_exists("companion"));
}

TEST_F(CompanionLoopTest, OtherModesAreIgnored) {
  for (const char* mode : {"ARAM", "CLASSIC", "kiwi", "KIWI "}) {
    start_client();
    game->set_json(CHAMP_SELECT, R"({"myTeam":[{"championId":5}]})");
    live_document(small_game(300));
    for (const char* phase : {"ChampSelect", "InProgress", "EndOfGame"}) {
      client_in(phase, mode);
      EXPECT_EQ(cycle(), COMPANION_POLL_PERIOD) << mode << " " << phase;
    }
    EXPECT_EQ(client_requests(CHAMP_SELECT), 0u) << mode;
    EXPECT_EQ(client_requests(REGION), 0u) << mode;
    game.reset();
    loop.client.reset();
  }
  EXPECT_EQ(live_requests(), 0u);
  EXPECT_TRUE(host.calls().empty());
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(CompanionLoopTest, AvailabilityQuestion) {
  in_game(true);
  game->set_json(TOKEN, R"({"token":"FAKEtoken","expiry":1})");
  live_document(small_game(600));
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);

  const auto posts = site.posts("/api/history");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(
      posts[0].body,
      "{\n  \"action\": \"status\",\n  \"platform\": \"euw1\",\n  \"token\": \"FAKEtoken\"\n}");
  // The answer holds for the rest of the run, across champion selects.
  client_in("ChampSelect");
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  client_in("InProgress");
  live_document(small_game(700));
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_EQ(site.posts("/api/history").size(), 1u);
  EXPECT_FALSE(last_game_view()["live"].is_null());
}

TEST_F(CompanionLoopTest, AvailabilityAskedAgainUntilTheSiteAnswers) {
  struct Case {
    const char* name;
    const char* region;  // the region-locale answer; null: no answer
    const char* token;   // the access-token answer; null: no answer
    std::function<void(fakes::FakeSite&)> site;
    std::size_t posts;  // requests that reach the site per cycle
  };
  const Case cases[] = {
      {"no region answer", nullptr, R"("t")", {}, 0},
      {"region not a text", R"({"region":5})", R"("t")", {}, 0},
      {"region without a row", R"({"region":"PBE"})", R"("t")", {}, 0},
      {"no token answer", R"({"region":"NA"})", nullptr, {}, 0},
      {"token not a text", R"({"region":"NA"})", R"({"token":5})", {}, 0},
      {"site error", R"({"region":"NA"})", R"("t")",
       [](fakes::FakeSite& s) { s.fail_with_status("/api/history", 503); }, 1},
      {"site garbage", R"({"region":"NA"})", R"("t")",
       [](fakes::FakeSite& s) { s.fail_with_garbage("/api/history"); }, 1},
  };
  for (const Case& c : cases) {
    start_client();
    client_in("InProgress");
    if (c.region) game->set_json(REGION, c.region);
    if (c.token) game->set_json(TOKEN, c.token);
    fakes::FakeSite failing;
    set_site_config({failing.origin(), failing.cert_file()});
    if (c.site) c.site(failing);
    live_document(small_game(100));
    for (int i = 0; i < 2; ++i) ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD) << c.name;
    EXPECT_EQ(failing.posts("/api/history").size(), 2 * c.posts) << c.name;
    EXPECT_EQ(state().available, std::nullopt) << c.name;
    EXPECT_TRUE(loop.client) << c.name;
    // Without an answer there is no live view, but the game view is sent.
    EXPECT_TRUE(last_game_view()["live"].is_null()) << c.name;
    set_site_config({site.origin(), site.cert_file()});
    game.reset();
    loop.client.reset();
  }
}

TEST_F(CompanionLoopTest, SiteAnswerWithoutAFlagMeansUnavailable) {
  in_game(true);
  site.set_post_answer("/api/history", R"({"status":"ok"})");
  live_document(small_game(100));
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_EQ(state().available, false);
  EXPECT_EQ(site.posts("/api/history").size(), 1u);
}

TEST_F(CompanionLoopTest, TheTokenFollowsNoRedirectOfTheSite) {
  in_game(true);
  // A stranger the site agent trusts as well: a token sent on would arrive there.
  fakes::HttpsServer stranger;
  stranger.on("POST", "/api/history", fakes::Reply::json(R"({"available":true})"));
  const test_support::TempDir dir("tolvenar-companion");
  const auto bundle = dir.path() / "both.pem";
  test_support::write_file(bundle, site.server().cert_pem() + stranger.cert_pem());
  set_site_config({site.origin(), bundle.string()});
  for (int status : {307, 308}) {
    site.redirect("/api/history", status, stranger.origin() + "/api/history");
    live_document(small_game(100));
    ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD) << status;
    EXPECT_EQ(state().available, std::nullopt) << status;
  }
  set_site_config({site.origin(), site.cert_file()});
  EXPECT_EQ(site.posts("/api/history").size(), 2u);
  EXPECT_TRUE(stranger.requests().empty());
}

TEST_F(CompanionLoopTest, UserClosedWindowStaysClosedUntilChampSelect) {
  in_game(true);
  live_document(small_game(300));
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  ASSERT_TRUE(host.request_close("companion"));
  ASSERT_TRUE(state().closed);

  // In game: no view, the window is not reopened.
  live_document(small_game(400));
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_FALSE(host.window_exists("companion"));
  EXPECT_EQ(state().last_time, 300);

  // Champion select of the next game clears the close and the game's history.
  client_in("ChampSelect");
  game->set_json(CHAMP_SELECT, R"({"localPlayerCellId":0,"myTeam":[{"cellId":0,"championId":1}]})");
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  const auto after = state();
  EXPECT_FALSE(after.closed);
  EXPECT_TRUE(after.history.empty());
  EXPECT_EQ(after.ff_since, std::nullopt);
  EXPECT_EQ(after.last_time, 0);
  EXPECT_EQ(after.available, true);
  ASSERT_TRUE(host.window_exists("companion"));
  EXPECT_EQ(after.pending_script, R"(window.showPick({"allies":[],"bench":[],"mine":1}))");

  // Closed again during champion select: no more pick views, even when the picks change.
  ASSERT_TRUE(host.request_close("companion"));
  game->set_json(CHAMP_SELECT, R"({"localPlayerCellId":0,"myTeam":[{"cellId":0,"championId":2}]})");
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_FALSE(host.window_exists("companion"));
}

TEST_F(CompanionLoopTest, ClosedWindowStillAsksTheSite) {
  in_game(true);
  {
    std::lock_guard lock(app->companion.mutex);
    app->companion.value.closed = true;
  }
  live_document(small_game(300));
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_EQ(site.posts("/api/history").size(), 1u);
  EXPECT_EQ(state().available, true);
  EXPECT_EQ(live_requests(), 0u);
  EXPECT_EQ(site_gets("/data/team-fit.json"), 0u);
  EXPECT_FALSE(host.window_exists("companion"));
}

TEST_F(CompanionLoopTest, ReplayAfterPageLoad) {
  start_client();
  client_in("ChampSelect");
  game->set_json(CHAMP_SELECT, R"({"localPlayerCellId":0,"myTeam":[{"cellId":0,"championId":1}]})");
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  // The pick changes before the new page has loaded: the load shows the latest pick.
  game->set_json(CHAMP_SELECT, R"({"localPlayerCellId":0,"myTeam":[{"cellId":0,"championId":2}]})");
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  host.clear_calls();
  page_loaded();
  const std::string latest = R"(window.showPick({"allies":[],"bench":[],"mine":2}))";
  EXPECT_EQ(host.calls(), std::vector<std::string>{"evaluate companion " + latest});
  page_loaded();  // a reload
  EXPECT_EQ(scripts().back(), latest);
}

// The page that showed the last game is loaded afresh when the next champion select begins
// (its document kept memory for every update it was sent); later picks reach it as scripts.
TEST_F(CompanionLoopTest, NextChampSelectStartsTheOpenPageAfresh) {
  in_game(true);
  live_document(small_game(300));
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  page_loaded();
  ASSERT_TRUE(host.window_exists("companion"));
  client_in("Lobby");
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);

  client_in("ChampSelect");
  game->set_json(CHAMP_SELECT, R"({"localPlayerCellId":0,"myTeam":[{"cellId":0,"championId":1}]})");
  host.clear_calls();
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  const std::string pick = R"(window.showPick({"allies":[],"bench":[],"mine":1}))";
  EXPECT_EQ(host.calls(),
            (std::vector<std::string>{"reload companion", "evaluate companion " + pick}));
  host.clear_calls();
  page_loaded();
  EXPECT_EQ(host.calls(), std::vector<std::string>{"evaluate companion " + pick});

  // The same champion select goes on: the pick changes, the page stays.
  game->set_json(CHAMP_SELECT, R"({"localPlayerCellId":0,"myTeam":[{"cellId":0,"championId":2}]})");
  host.clear_calls();
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_EQ(host.calls(),
            std::vector<std::string>{
                R"(evaluate companion window.showPick({"allies":[],"bench":[],"mine":2}))"});

  // Another mode's champion select leaves the page alone.
  client_in("Lobby");
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  client_in("ChampSelect", "CLASSIC");
  host.clear_calls();
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  EXPECT_TRUE(host.calls().empty());
}

TEST_F(CompanionLoopTest, SecretsStayOutOfWindowsAndCommandLines) {
  in_game(true);
  game->set_json(TOKEN, R"("FAKEsecretTOKEN")");
  live_document(small_game(300));
  ASSERT_EQ(cycle(), COMPANION_POLL_PERIOD);
  page_loaded();
  for (const auto& call : host.calls()) {
    EXPECT_EQ(call.find("FAKEsecretTOKEN"), std::string::npos) << call;
    EXPECT_EQ(call.find(game->password()), std::string::npos) << call;
  }
  // The token went to the site's history endpoint alone.
  std::size_t carrying = 0;
  for (const auto& request : site.requests()) {
    carrying += request.body.find("FAKEsecretTOKEN") != std::string::npos;
    EXPECT_EQ(request.target.find("FAKEsecretTOKEN"), std::string::npos);
  }
  EXPECT_EQ(carrying, 1u);
}

}  // namespace
}  // namespace tolvenar::companion
