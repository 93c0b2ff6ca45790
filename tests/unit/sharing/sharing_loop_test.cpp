// The sharing loop's cycle against the fake game client and the fake site, with the client
// search and the monotonic clock injected: noting games during play, the spacing of checks,
// the queue filter, the bookkeeping of `sent` and pending games, and failed uploads.
#include "sharing/sharing_loop.h"

#include <gtest/gtest.h>

#include "main/share_choice.h"
#include "sharing/find_client.h"
#include "sharing/match_record.h"
#include "sharing_fixture.h"
#include "support/socket_tables.h"

namespace tolvenar::sharing::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* SESSION = "/lol-gameflow/v1/session";

// A game document that gives a record: one player, one team.
Json game_document(std::uint64_t id) {
  Json doc = Json::parse(R"({
    "gameCreation": 1735689600000, "gameDuration": 1125, "gameVersion": "15.12.689.1234",
    "platformId": "EUW1", "queueId": 2400, "gameMode": "KIWI",
    "participantIdentities": [{"participantId": 1, "player": {"gameName": "Someone"}}],
    "participants": [{"participantId": 1, "teamId": 100, "championId": 22, "spell1Id": 4,
                      "spell2Id": 32, "stats": {"kills": 3, "item0": 3031, "win": true}}],
    "teams": [{"teamId": 100, "win": "Win", "towerKills": 4}]
  })");
  doc["gameId"] = id;
  return doc;
}

class SharingLoopTest : public SharingTest {
 protected:
  SharingLoopTest() {
    services.find_client = [this] {
      ++searches;
      return std::optional<GameClient>(client());
    };
    services.now = [this] { return now; };
    set_state(State{true, true, {}});
    no_session();
    history({});
  }

  // The client's answer when no game flow exists: the real 404 body.
  void no_session() {
    const std::string body =
        test_support::read_fixture(REAL_FIXTURES_DIR, "lcu_gameflow_session_404_no_session.json");
    game.set_reply(SESSION, fakes::Reply::json(body, 404));
  }
  void playing(const Json& game_id, const Json& queue_id, const std::string& phase = "InProgress") {
    game.set_json(SESSION, Json{{"phase", phase},
                                {"gameData", {{"gameId", game_id}, {"queue", {{"id", queue_id}}}}}}
                               .dump());
  }
  void between_games() { game.set_json(SESSION, R"({"phase": "EndOfGame", "gameData": {}})"); }
  // The match history's entries as (game id, queue id).
  void history(const std::vector<std::pair<Json, Json>>& games) {
    Json list = Json::array();
    for (const auto& [id, queue] : games) list.push_back({{"gameId", id}, {"queueId", queue}});
    game.set_json(match_history_path(), Json{{"games", {{"games", list}}}}.dump());
  }
  void document(std::uint64_t id, const Json& doc) {
    game.set_json("/lol-match-history/v1/games/" + std::to_string(id), doc.dump());
  }
  void document(std::uint64_t id) { document(id, game_document(id)); }

  // One cycle, `after` past the previous one.
  void cycle(std::chrono::milliseconds after = 15s) {
    now += after;
    game.server().clear_requests();
    sharing_cycle(app, loop, services);
  }
  std::vector<std::string> fetched() const {
    std::vector<std::string> ids;
    for (const auto& target : client_targets())
      if (target.starts_with("/lol-match-history/v1/games/")) ids.push_back(target.substr(28));
    return ids;
  }
  bool checked() const {
    const auto targets = client_targets();
    return std::find(targets.begin(), targets.end(), match_history_path()) != targets.end();
  }

  SharingLoop loop;
  SharingServices services;
  std::chrono::steady_clock::time_point now{};
  int searches = 0;
};

TEST_F(SharingLoopTest, GameNotedDuringPlayIsUploadedAfterIt) {
  playing(7001, 2450);
  for (int i = 0; i < 3; ++i) {
    cycle();
    EXPECT_EQ(client_targets(), std::vector<std::string>{SESSION});
  }
  EXPECT_EQ(loop.pending, (std::vector<PendingGame>{{7001, 0}}));
  EXPECT_TRUE(uploads().empty());

  // The game is over and not (yet) in the recent history; it is looked up by its id.
  no_session();
  history({{6000, 450}});
  document(7001);
  cycle();
  EXPECT_EQ(client_targets(), (std::vector<std::string>{SESSION, match_history_path(),
                                                        "/lol-match-history/v1/games/7001"}));
  const auto posts = site.posts("/api/games");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body,
            R"({
  "action": "share",
  "games": [
    {
      "duration": 1125,
      "id": "7001",
      "patch": "15.12",
      "platform": "euw1",
      "played": "2025-01-01",
      "players": [
        {
          "a": 0,
          "augs": [],
          "champ": 22,
          "cs": 0,
          "d": 0,
          "dmg": 0,
          "gold": 0,
          "heal": 0,
          "items": [
            3031
          ],
          "k": 3,
          "level": 0,
          "multi": [
            0,
            0,
            0,
            0
          ],
          "perks": [],
          "spells": [
            4,
            32
          ],
          "spree": 0,
          "styles": [
            0,
            0
          ],
          "taken": 0,
          "team": 100,
          "win": true
        }
      ],
      "queue": 2400,
      "teams": [
        {
          "firstBlood": false,
          "firstTower": false,
          "id": 100,
          "inhibs": 0,
          "towers": 4,
          "win": true
        }
      ]
    }
  ],
  "platform": "euw1",
  "token": "FAKE.sign-in.token"
})");
  EXPECT_TRUE(loop.pending.empty());
  EXPECT_EQ(state(), (State{true, true, {7001}}));
  EXPECT_EQ(read_file(sharing_file()),
            "{\n  \"asked\": true,\n  \"enabled\": true,\n  \"sent\": [\n    7001\n  ]\n}");

  // Nothing pending and the last check 15 s ago: no check.
  cycle();
  EXPECT_EQ(client_targets(), std::vector<std::string>{SESSION});
}

TEST_F(SharingLoopTest, OnlyGamesOfTheSharedQueuesAreNoted) {
  struct Case {
    Json game_id, queue_id;
    std::string phase;
    bool noted;
  };
  const std::vector<Case> cases = {
      {11, 2400, "InProgress", true},    {12, 2450, "GameStart", true},
      {13, 2400, "Reconnect", true},     {14, 450, "InProgress", false},
      {0, 2400, "InProgress", false},    {"15", 2400, "InProgress", false},
      {16, "2400", "InProgress", false}, {-17, 2400, "InProgress", false},
      {18.0, 2400, "InProgress", false}, {19, nullptr, "InProgress", false},
  };
  for (const auto& c : cases) {
    loop = SharingLoop{};
    playing(c.game_id, c.queue_id, c.phase);
    cycle();
    EXPECT_EQ(client_targets(), std::vector<std::string>{SESSION}) << c.game_id;
    EXPECT_EQ(loop.pending.size(), c.noted ? 1u : 0u) << c.game_id << " " << c.queue_id;
  }
  // Another spelling of the phase is not a game in progress: a check runs instead.
  loop = SharingLoop{};
  playing(20, 2400, "inprogress");
  cycle();
  EXPECT_TRUE(checked());
  EXPECT_TRUE(loop.pending.empty());
}

TEST_F(SharingLoopTest, HistoryFilterOrderAndDuplicates) {
  loop.pending = {{9, 2}};
  between_games();
  history({{5, 2400},
           {3, 450},
           {1, 2450},
           {0, 2400},
           {"4", 2400},
           {6, "2400"},
           {9, 2450},
           {5, 2400},
           {2, 2400.5},
           {7, 2400}});
  set_state(State{true, true, {7}});
  cycle();
  EXPECT_EQ(fetched(), (std::vector<std::string>{"0", "1", "5", "9"}));
  EXPECT_TRUE(uploads().empty());  // no document came back
  EXPECT_EQ(loop.pending, (std::vector<PendingGame>{{9, 3}}));
  EXPECT_EQ(state().sent, std::vector<std::uint64_t>{7});
}

TEST_F(SharingLoopTest, NothingAtAllWhileSharingIsOff) {
  set_state(State{true, false, {}});
  loop.pending = {{7001, 4}};
  history({{1, 2400}});
  document(1);
  cycle();
  EXPECT_EQ(searches, 0);
  EXPECT_TRUE(game.requests().empty());
  EXPECT_TRUE(loop.pending.empty());
  EXPECT_FALSE(std::filesystem::exists(sharing_file()));

  // No client while sharing is on: the pending list stays.
  set_state(State{true, true, {}});
  loop.pending = {{7001, 4}};
  services.find_client = [] { return std::optional<GameClient>(); };
  cycle();
  EXPECT_EQ(loop.pending, (std::vector<PendingGame>{{7001, 4}}));
}

// The real client search: a client port another user listens on gives no client, and the
// fake client (listening as this user in truth) receives nothing, its password least of all.
TEST_F(SharingLoopTest, AClientPortOfAnotherUserIsNoClient) {
  const std::filesystem::path lockfile = game.write_lockfile(folder / "LoL");
  services.find_client = [&] {
    ++searches;
    return find_game_client({lockfile}, [] { return std::optional<std::string>(); });
  };
  history({{1, 2400}});
  document(1);
  {
    const test_support::ScopedSocketTables tables({static_cast<std::uint16_t>(game.port())},
                                                  test_support::OTHER_UID);
    cycle();
    EXPECT_EQ(searches, 1);
    EXPECT_TRUE(game.requests().empty());
    EXPECT_FALSE(checked());
  }
  // The kernel's own tables: the same search finds the client.
  cycle(2min);
  EXPECT_EQ(searches, 2);
  EXPECT_TRUE(checked());
}

TEST_F(SharingLoopTest, ChecksAreSpacedByNinetySecondsBetweenGames) {
  between_games();
  cycle(0s);  // the first check of a run comes at once
  EXPECT_TRUE(checked());
  cycle(15s);
  EXPECT_FALSE(checked());
  cycle(74s);  // 89 s after the check
  EXPECT_FALSE(checked());
  cycle(999ms);  // 89.999 s: whole seconds only
  EXPECT_FALSE(checked());
  cycle(1ms);  // 90 s
  EXPECT_TRUE(checked());
  // A session that cannot be read counts as between games.
  game.set_reply(SESSION, fakes::Reply::error(500));
  cycle(90s);
  EXPECT_TRUE(checked());
}

TEST_F(SharingLoopTest, SentGamesAreNotFetchedAgain) {
  between_games();
  set_state(State{true, true, {2}});
  history({{1, 2400}, {2, 2400}, {3, 2450}});
  document(1);
  document(2);
  document(3, Json{{"gameId", 3}});  // no record can be built from it
  cycle();
  EXPECT_EQ(fetched(), (std::vector<std::string>{"1", "3"}));
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(uploads()[0].at("games").size(), 1u);
  EXPECT_EQ(state().sent, (std::vector<std::uint64_t>{2, 1, 3}));

  cycle(90s);
  EXPECT_TRUE(checked());
  EXPECT_TRUE(fetched().empty());
  EXPECT_EQ(uploads().size(), 1u);
  EXPECT_EQ(state().sent, (std::vector<std::uint64_t>{2, 1, 3}));
}

TEST_F(SharingLoopTest, SentKeepsTheLast400AcrossACheck) {
  between_games();
  State full{true, true, {}};
  for (std::uint64_t id = 1; id <= 395; ++id) full.sent.push_back(id);
  set_state(full);
  std::vector<std::pair<Json, Json>> games;
  for (std::uint64_t id = 1001; id <= 1010; ++id) {
    games.emplace_back(id, 2400);
    document(id);
  }
  history(games);
  cycle();
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(uploads()[0].at("games").size(), 10u);
  const State after = state();
  ASSERT_EQ(after.sent.size(), 400u);
  EXPECT_EQ(after.sent.front(), 6u);
  EXPECT_EQ(after.sent.back(), 1010u);
  EXPECT_EQ(load_share_state(sharing_file()), after);
}

TEST_F(SharingLoopTest, FailedUploadLeavesEverythingForTheNextCheck) {
  playing(7001, 2400);
  cycle();
  between_games();
  document(7001);
  site.fail_with_status("/api/games", 500);
  cycle();
  EXPECT_EQ(site.posts("/api/games").size(), 1u);
  EXPECT_EQ(loop.pending, (std::vector<PendingGame>{{7001, 0}}));
  EXPECT_TRUE(state().sent.empty());
  EXPECT_FALSE(std::filesystem::exists(sharing_file()));

  cycle();  // still pending: checked again 15 s later
  EXPECT_EQ(site.posts("/api/games").size(), 2u);
  EXPECT_EQ(loop.pending, (std::vector<PendingGame>{{7001, 0}}));

  game.set_json("/riotclient/region-locale", R"({"region": "PBE"})");  // nothing to send to
  cycle();
  EXPECT_EQ(site.posts("/api/games").size(), 2u);
  EXPECT_EQ(loop.pending, (std::vector<PendingGame>{{7001, 0}}));

  game.set_json("/riotclient/region-locale", R"({"region": "EUW"})");
  site.clear_failure("/api/games");
  cycle();
  EXPECT_EQ(site.posts("/api/games").size(), 3u);
  EXPECT_TRUE(loop.pending.empty());
  EXPECT_EQ(state().sent, std::vector<std::uint64_t>{7001});

  // A failed upload of a history game waits for the 90 s spacing.
  history({{8001, 2450}});
  document(8001);
  site.fail_with_status("/api/games", 502);
  cycle(90s);
  EXPECT_EQ(fetched(), std::vector<std::string>{"8001"});
  cycle(15s);
  EXPECT_FALSE(checked());
  site.clear_failure("/api/games");
  cycle(75s);
  EXPECT_EQ(fetched(), std::vector<std::string>{"8001"});
  EXPECT_EQ(state().sent, (std::vector<std::uint64_t>{7001, 8001}));
}

TEST_F(SharingLoopTest, PendingGameWithoutDocumentIsDroppedAfterTwentyChecks) {
  playing(7001, 2400);
  cycle();
  between_games();
  game.set_reply("/lol-match-history/v1/games/7001", fakes::Reply::error(404));
  for (int check = 1; check <= 19; ++check) {
    cycle();
    ASSERT_EQ(loop.pending, (std::vector<PendingGame>{{7001, static_cast<std::uint8_t>(check)}}));
  }
  cycle();
  EXPECT_EQ(fetched(), std::vector<std::string>{"7001"});
  EXPECT_TRUE(loop.pending.empty());
  EXPECT_TRUE(state().sent.empty());
  cycle();  // nothing pending any more: back to the 90 s spacing
  EXPECT_FALSE(checked());
}

TEST_F(SharingLoopTest, PendingGameAlsoInTheHistoryIsFetchedOnce) {
  playing(7001, 2400);
  cycle();
  between_games();
  history({{7001, 2400}});
  document(7001);
  cycle();
  EXPECT_EQ(fetched(), std::vector<std::string>{"7001"});
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(uploads()[0].at("games").size(), 1u);
}

TEST_F(SharingLoopTest, SwitchingOffEmptiesPendingAndWithdrawsWhatWasSent) {
  fakes::FakeGameClient running(PASSWORD, home_lockfile_folder());
  running.set_json("/riotclient/region-locale", R"({"region": "EUW"})");
  running.set_json("/lol-rso-auth/v1/authorization/access-token", R"({"token": "T2"})");
  history({{1, 2400}});
  document(1);
  cycle();
  ASSERT_EQ(state().sent, std::vector<std::uint64_t>{1});
  playing(2, 2450);
  cycle();
  ASSERT_EQ(loop.pending.size(), 1u);

  set_share_choice(app, false);
  ASSERT_TRUE(test_support::eventually([&] { return site.posts("/api/games").size() == 2; }));
  ASSERT_TRUE(test_support::eventually([&] { return state().sent.empty(); }));
  EXPECT_EQ(uploads()[1], Json::parse(R"({"action":"remove","platform":"euw1","token":"T2"})"));
  cycle();
  EXPECT_TRUE(loop.pending.empty());
  EXPECT_TRUE(client_targets().empty());

  // Back on: the first check waits for the spacing from the last check of this run.
  set_share_choice(app, true);
  between_games();
  cycle(15s);
  EXPECT_FALSE(checked());
  cycle(60s);
  EXPECT_TRUE(checked());
  EXPECT_EQ(fetched(), std::vector<std::string>{"1"});  // withdrawn, so shared again
}

}  // namespace
}  // namespace tolvenar::sharing::testing
