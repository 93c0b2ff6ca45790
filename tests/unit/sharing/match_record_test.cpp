#include "sharing/match_record.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

namespace tolvenar::sharing {
namespace {

// The smallest document that gives a record, with `changes` merged over it.
Json document(const Json& changes = Json::object()) {
  Json d = {{"gameId", 1},
            {"gameVersion", "15.12.689.1234"},
            {"gameCreation", 1735689600000},
            {"participants", Json::array()}};
  for (const auto& [key, value] : changes.items()) {
    if (value.is_null() && key.front() == '-') {
      d.erase(key.substr(1));
    } else {
      d[key] = value;
    }
  }
  return d;
}

Json record_of(const Json& doc) {
  const std::optional<Json> record = build_match_record(doc);
  EXPECT_TRUE(record) << doc.dump();
  return record.value_or(Json());
}

Json player_of(const Json& participant) {
  const Json record = record_of(document({{"participants", Json::array({participant})}}));
  return record.at("players").at(0);
}

TEST(MatchRecord, WholeRecordFromAFullDocument) {
  const Json doc = Json::parse(R"({
    "gameId": 7123456789, "gameVersion": "14.23.123.4567", "gameCreation": 1735689599999,
    "gameDuration": 1234567, "platformId": "EUW1", "queueId": 2400, "gameMode": "KIWI",
    "gameType": "MATCHED_GAME", "mapId": 12, "seasonId": 14,
    "participantIdentities": [
      {"participantId": 1, "player": {"summonerName": "Secret Name", "accountId": 42,
       "puuid": "00000000-0000-4000-8000-000000000001", "gameName": "Secret", "tagLine": "EUW"}}],
    "participants": [
      {"participantId": 1, "teamId": 200, "championId": 5, "spell1Id": 4, "spell2Id": 32,
       "timeline": {"lane": "MIDDLE"}, "highestAchievedSeasonTier": "GOLD",
       "stats": {"participantId": 1, "assists": 21, "kills": 9, "deaths": 4, "win": true,
         "champLevel": 18, "goldEarned": 15021, "totalHeal": 4410, "totalDamageTaken": 30100,
         "totalDamageDealtToChampions": 45012, "totalMinionsKilled": 60,
         "neutralMinionsKilled": 3, "largestKillingSpree": 5, "doubleKills": 2, "tripleKills": 1,
         "item0": 3078, "item1": 0, "item2": 6333, "item3": 0, "item4": 0, "item5": 0,
         "item6": 3340, "perk0": 8010, "perk1": 9111, "perk2": 0, "perk3": 8299, "perk4": 8446,
         "perk5": 8444, "perkPrimaryStyle": 8000, "perkSubStyle": 8400,
         "playerAugment1": 12, "playerAugment2": 0, "playerAugment3": 301,
         "playerAugment4": 7, "playerAugment5": 0, "playerAugment6": 0, "subteamPlacement": 3}},
      {"participantId": 2, "teamId": 100, "championId": 9, "spell1Id": 7},
      {"participantId": 3, "teamId": 100, "championId": 3, "spell1Id": 1, "spell2Id": 2,
       "stats": {"win": false, "kills": 1}}
    ],
    "teams": [
      {"teamId": 100, "win": "Fail", "firstBlood": false, "firstTower": true,
       "towerKills": 1, "inhibitorKills": 0, "bans": [{"championId": 1, "pickTurn": 1}]},
      {"teamId": 200, "win": "Win", "firstBlood": true, "firstTower": false,
       "towerKills": 5, "inhibitorKills": 2, "dragonKills": 0}
    ]
  })");
  const Json expected = Json::parse(R"({
    "duration": 1235, "id": "7123456789", "patch": "14.23", "platform": "euw1",
    "played": "2024-12-31", "queue": 2400,
    "players": [
      {"a": 0, "augs": [], "champ": 3, "cs": 0, "d": 0, "dmg": 0, "gold": 0, "heal": 0,
       "items": [], "k": 1, "level": 0, "multi": [0, 0, 0, 0], "perks": [], "spells": [1, 2],
       "spree": 0, "styles": [0, 0], "taken": 0, "team": 100, "win": false},
      {"a": 0, "augs": [], "champ": 9, "cs": 0, "d": 0, "dmg": 0, "gold": 0, "heal": 0,
       "items": [], "k": 0, "level": 0, "multi": [0, 0, 0, 0], "perks": [], "spells": [7, 0],
       "spree": 0, "styles": [0, 0], "taken": 0, "team": 100, "win": false},
      {"a": 21, "augs": [12, 301, 7], "champ": 5, "cs": 63, "d": 4, "dmg": 45012, "gold": 15021,
       "heal": 4410, "items": [3078, 6333, 3340], "k": 9, "level": 18, "multi": [2, 1, 0, 0],
       "perks": [8010, 9111, 8299, 8446, 8444], "spells": [4, 32], "spree": 5,
       "styles": [8000, 8400], "taken": 30100, "team": 200, "win": true}
    ],
    "teams": [
      {"firstBlood": false, "firstTower": true, "id": 100, "inhibs": 0, "towers": 1, "win": false},
      {"firstBlood": true, "firstTower": false, "id": 200, "inhibs": 2, "towers": 5, "win": true}
    ]
  })");
  const std::optional<Json> record = build_match_record(doc);
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, expected) << record->dump(2);
  // Keys come out in byte order, and no name or account id leaks into the text.
  const std::string text = to_compact(*record);
  EXPECT_EQ(text.rfind("{\"duration\":1235,\"id\":\"7123456789\",\"patch\":\"14.23\"", 0), 0u);
  for (const char* secret : {"Secret", "00000000-0000", "MIDDLE", "GOLD", "KIWI", "bans"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

TEST(MatchRecord, DocumentsThatGiveNoRecord) {
  const Json cases[] = {
      document({{"-gameId", nullptr}}),
      document({{"gameId", "7123456789"}}),
      document({{"gameId", -1}}),
      document({{"gameId", 1.0}}),
      document({{"gameId", nullptr}}),
      document({{"-gameVersion", nullptr}}),
      document({{"gameVersion", 15}}),
      document({{"gameVersion", "15"}}),
      document({{"gameVersion", ""}}),
      document({{"gameCreation", 0}}),
      document({{"-gameCreation", nullptr}}),
      document({{"gameCreation", "1735689600000"}}),
      document({{"gameCreation", 1.7e12}}),
      document({{"-participants", nullptr}}),
      document({{"participants", Json::object()}}),
      document({{"participants", nullptr}}),
      Json::array({document()}),
      Json(),
      Json("text"),
  };
  for (const Json& doc : cases) EXPECT_EQ(build_match_record(doc), std::nullopt) << doc.dump();
}

TEST(MatchRecord, SmallestDocument) {
  const Json record = record_of(document({{"gameId", 0}, {"gameVersion", "."}}));
  EXPECT_EQ(record, Json::parse(R"({"duration": 0, "id": "0", "patch": ".", "platform": "",
      "played": "2025-01-01", "players": [], "queue": 0, "teams": []})"));
  EXPECT_EQ(record_of(document({{"gameVersion", "15."}})).at("patch"), "15.");
  EXPECT_EQ(record_of(document({{"gameVersion", "15.12"}})).at("patch"), "15.12");
  EXPECT_EQ(record_of(document({{"gameId", 18446744073709551615u}})).at("id"),
            "18446744073709551615");
}

TEST(MatchRecord, Duration) {
  const struct {
    Json value;
    std::uint64_t seconds;
  } cases[] = {
      {1234, 1234},    {1500, 1500},
      {20000, 20000},  {20001, 20},
      {20500, 21},     {1500000, 1500},
      {1234567, 1235}, {1234499, 1234},
      {1234500, 1235}, {18446744073709551615u, 18446744073709552u},  // no overflow when rounding
      {-1500, 0},      {1500.0, 0},
      {"1500", 0},     {nullptr, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record_of(document({{"gameDuration", c.value}})).at("duration"), c.seconds)
        << c.value.dump();
  }
}

TEST(MatchRecord, PlayedDate) {
  const struct {
    std::uint64_t ms;
    const char* date;
  } cases[] = {
      {0, "1970-01-01"},
      {86399999, "1970-01-01"},
      {86400000, "1970-01-02"},
      {951782400000, "2000-02-29"},
      {951868800000, "2000-03-01"},
      {1735689599999, "2024-12-31"},
      {1735689600000, "2025-01-01"},
      {253402300799999, "9999-12-31"},
      {253402300800000, "10000-01-01"},
      {9223372036854775808u, "292278994-08-17"},
      {18446744073709551615u, "584556019-04-03"},
  };
  for (const auto& c : cases) EXPECT_EQ(utc_date_text(c.ms), c.date) << c.ms;
  EXPECT_EQ(record_of(document({{"gameCreation", 1}})).at("played"), "1970-01-01");
}

TEST(MatchRecord, Platform) {
  const struct {
    Json value;
    const char* platform;
  } cases[] = {
      {"EUW1", "euw1"},
      {"na1", "na1"},
      {"\xc3\x80\xc3\x89"
       "1",
       "\xc3\xa0\xc3\xa9"
       "1"},
      {"", ""},
      {5, ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record_of(document({{"platformId", c.value}})).at("platform"), c.platform)
        << c.value.dump();
  }
  EXPECT_EQ(record_of(document()).at("platform"), "");
}

// The program runs in the user's locale (the desktop toolkit sets it at start-up). Lower
// casing is Unicode's own all the same: a Turkish locale does not turn "I" into a dotless i.
TEST(MatchRecord, PlatformLowerCasingIgnoresTheLocale) {
  namespace fs = std::filesystem;
  std::error_code error;
  const test_support::TempDir locales("tolvenar-locale");
  const fs::path& folder = locales.path();
  // The C.UTF-8 locale's data under a Turkish name is enough: the name is what counts.
  fs::create_directory_symlink("/usr/lib/locale/C.utf8", folder / "tr_TR.UTF-8", error);
  const char* old_path = std::getenv("LOCPATH");
  const std::string saved_path = old_path ? old_path : "";
  setenv("LOCPATH", folder.c_str(), 1);
  const std::string saved_locale = setlocale(LC_CTYPE, nullptr);
  const bool turkish = setlocale(LC_CTYPE, "tr_TR.UTF-8") != nullptr;

  const Json euw = record_of(document({{"platformId", "EUWI1"}})).at("platform");
  const Json dotted = record_of(document({{"platformId", "\xc4\xb0X"}})).at("platform");

  setlocale(LC_CTYPE, saved_locale.c_str());
  if (old_path) {
    setenv("LOCPATH", saved_path.c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
  if (!turkish) GTEST_SKIP() << "no locale data to stand in for a Turkish locale";
  EXPECT_EQ(euw, "euwi1");
  EXPECT_EQ(dotted, "i\xcc\x87x");  // U+0130 lower-cases to "i" and a combining dot
}

TEST(MatchRecord, PlayerReadingRules) {
  // Only JSON integers of 0 and up count; the lists keep values above 0 in key order.
  const Json player = player_of({{"stats",
                                  {{"item0", 3078},
                                   {"item1", "6333"},
                                   {"item2", -1},
                                   {"item3", 1.0},
                                   {"item4", 2e3},
                                   {"item5", true},
                                   {"item6", 3340},
                                   {"item7", 1},
                                   {"perk0", 0},
                                   {"perk5", 8444},
                                   {"perk6", 1},
                                   {"playerAugment0", 1},
                                   {"playerAugment6", 66},
                                   {"kills", -3},
                                   {"win", "true"},
                                   {"totalMinionsKilled", 18446744073709551615u},
                                   {"neutralMinionsKilled", 10}}}});
  EXPECT_EQ(player.at("items"), Json::array({3078, 3340}));
  EXPECT_EQ(player.at("perks"), Json::array({8444}));
  EXPECT_EQ(player.at("augs"), Json::array({66}));
  EXPECT_EQ(player.at("k"), 0);
  EXPECT_EQ(player.at("win"), false);
  EXPECT_EQ(player.at("cs"), 18446744073709551615u) << "the sum stops at the largest number";

  // Statistics missing or not an object: zeros, but team, champion and spells stay.
  for (const Json& stats : {Json(), Json::array({1}), Json("x")}) {
    Json participant = {{"teamId", 100}, {"championId", 7}, {"spell1Id", 4}, {"spell2Id", 14}};
    if (!stats.is_null()) participant["stats"] = stats;
    EXPECT_EQ(player_of(participant), Json::parse(R"({"a": 0, "augs": [], "champ": 7, "cs": 0,
        "d": 0, "dmg": 0, "gold": 0, "heal": 0, "items": [], "k": 0, "level": 0,
        "multi": [0, 0, 0, 0], "perks": [], "spells": [4, 14], "spree": 0, "styles": [0, 0],
        "taken": 0, "team": 100, "win": false})"))
        << stats.dump();
  }
  // Spells come from the participant, not from its statistics.
  EXPECT_EQ(player_of({{"stats", {{"spell1Id", 4}, {"spell2Id", 14}}}}).at("spells"),
            Json::array({0, 0}));
}

TEST(MatchRecord, ElementsThatAreNotObjects) {
  const Json record = record_of(
      document({{"participants", Json::array({5, nullptr})}, {"teams", Json::array({"x"})}}));
  ASSERT_EQ(record.at("players").size(), 2u);
  EXPECT_EQ(record.at("players").at(0), record.at("players").at(1));
  EXPECT_EQ(record.at("players").at(0).at("multi"), Json::array({0, 0, 0, 0}));
  EXPECT_EQ(record.at("teams"), Json::parse(R"([{"firstBlood": false, "firstTower": false,
      "id": 0, "inhibs": 0, "towers": 0, "win": false}])"));
  EXPECT_EQ(record_of(document({{"teams", Json::object({{"teamId", 100}})}})).at("teams"),
            Json::array());
}

TEST(MatchRecord, PlayersSortedStablyByTeamThenChampion) {
  const Json participants = Json::parse(R"([
    {"teamId": 200, "championId": 5, "stats": {"kills": 1}},
    {"teamId": 100, "championId": 9, "stats": {"kills": 2}},
    {"teamId": 100, "championId": 3, "stats": {"kills": 3}},
    {"teamId": 100, "championId": 9, "stats": {"kills": 4}},
    {"teamId": "100", "championId": 99, "stats": {"kills": 5}},
    {"teamId": 100, "championId": 3, "stats": {"kills": 6}},
    {"teamId": 18446744073709551615, "championId": 1, "stats": {"kills": 7}},
    {"teamId": 200, "championId": -5, "stats": {"kills": 8}}
  ])");
  const Json players = record_of(document({{"participants", participants}})).at("players");
  std::vector<std::uint64_t> order;
  for (const Json& p : players) order.push_back(p.at("k").get<std::uint64_t>());
  EXPECT_EQ(order, (std::vector<std::uint64_t>{5, 3, 6, 2, 4, 8, 1, 7}));
}

TEST(MatchRecord, TeamWin) {
  const struct {
    Json win;
    bool expected;
  } cases[] = {
      {"Win", true}, {"Fail", false}, {"win", false}, {"WIN", false},
      {true, true},  {false, false},  {1, false},     {nullptr, false},
  };
  for (const auto& c : cases) {
    const Json record =
        record_of(document({{"teams", Json::array({{{"teamId", 100}, {"win", c.win}}})}}));
    EXPECT_EQ(record.at("teams").at(0).at("win"), c.expected) << c.win.dump();
  }
  const Json record = record_of(document({{"teams", Json::array({Json::object()})}}));
  EXPECT_EQ(record.at("teams").at(0).at("win"), false);
}

}  // namespace
}  // namespace tolvenar::sharing
