/*
 * Checks the win model. parse_team_fit reads champion ratings from a JSON document, and
 * build_game_sample turns the live player and event lists into one GameSample of my team's leads
 * in kills, levels, towers and strength. win_probability maps that sample to a chance, and
 * surrender_line gives the threshold for a game minute. Players and fallen structures are signed
 * by team, and anything that does not match my team exactly counts against it; malformed JSON
 * throughout pins what each reader ignores, while captured games pin whole samples and chances.
 */
#include "review/win_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/files.h"

namespace tolvenar::review {
namespace {

// A failed parse is reported with its text and yields an empty Json, so the checks that follow
// still run and fail on their own.
Json doc(std::string_view text) {
  auto parsed = parse_json(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(Json());
}

// Reads a captured document from the fixture folder the build supplies.
Json fixture(const std::string& name) {
  return doc(test_support::read_fixture(REVIEW_FIXTURES_DIR, name));
}

// --- parse_team_fit -------------------------------------------------------------------

struct FitCase {
  const char* document;
  TeamFit expected;
};

TEST(ParseTeamFit, ReadsOnlyArraysStartingWithANumber) {
  // Only an object under champions is read, and a champion is kept only when its value is an array
  // whose first element is a number, which becomes its rating. Keys match as written, so Ahri and
  // ahri are separate and the empty name is kept; the largest unsigned 64-bit integer comes back
  // as the nearest double.
  const FitCase cases[] = {
      {R"({})", {}},
      {R"([])", {}},
      {R"("champions")", {}},
      {R"({"champions": []})", {}},
      {R"({"champions": 3})", {}},
      {R"({"ids": {"Ahri": [0.6]}, "pairs": {}})", {}},
      {R"({"champions": {}})", {}},
      {R"({"champions": {
          "Bare": 0.6, "Empty": [], "Text": ["0.6"], "Bool": [true], "Null": [null],
          "Obj": {"0": 0.6}, "NestedFirst": [[0.6]],
          "Ahri": [0.6, "tank", 3], "Garen": [1], "Negative": [-2],
          "Huge": [18446744073709551615], "": [0.45], "ahri": [0.4]},
         "ids": {"1": "Annie"}})",
       {{"Ahri", 0.6},
        {"Garen", 1.0},
        {"Negative", -2.0},
        {"Huge", 18446744073709551615.0},
        {"", 0.45},
        {"ahri", 0.4}}},
  };
  for (const FitCase& c : cases) {
    EXPECT_EQ(parse_team_fit(doc(c.document)), c.expected) << c.document;
  }
}

// --- build_game_sample ----------------------------------------------------------------

// The small game: my team ORDER, four players and four events.
TEST(BuildGameSample, SmallGame) {
  const TeamFit fit = parse_team_fit(doc(R"({"champions": {
      "Ahri": [0.53], "Garen": [0.48], "Lux": [0.51], "Zed": [0.6]}})"));
  const Json players = doc(R"([
      {"team": "ORDER", "scores": {"kills": 4}, "level": 9,
       "rawChampionName": "game_character_displayname_Ahri"},
      {"team": "ORDER", "scores": {"kills": 1}, "level": 8,
       "rawChampionName": "game_character_displayname_Annie"},
      {"team": "CHAOS", "scores": {"kills": 3}, "level": 10,
       "rawChampionName": "game_character_displayname_Garen"},
      {"scores": {"kills": 2}, "level": 7,
       "rawChampionName": "game_character_displayname_Lux"}])");
  const Json events = doc(R"([
      {"EventName": "TurretKilled", "TurretKilled": "Turret_T2_L_03_A"},
      {"EventName": "InhibKilled", "InhibKilled": "Barracks_T1_C1_X"},
      {"EventName": "TurretKilled", "TurretKilled": "Turret_T2_C_05_A"},
      {"EventName": "DragonKill", "DragonKill": "Turret_T1_C_05_A"}])");

  // Traced: kills are 4 + 1 − 3 − 2 = 0 and levels 9 + 8 − 10 − 7 = 0, because Lux has no team and
  // counts against me. Strength is +0.03 for Ahri, 0 for Annie (not in the table), +0.02 for the
  // enemy Garen at 0.48 and −0.01 for Lux at 0.51, 0.04 in all. Towers are +1 for each fallen T2
  // turret and −1 for the T1 inhibitor, and the dragon is ignored.
  const GameSample sample = build_game_sample(600, "ORDER", players, events, fit);
  EXPECT_EQ(sample.t, 600);
  EXPECT_EQ(sample.kills, 0);
  EXPECT_EQ(sample.levels, 0);
  EXPECT_EQ(sample.towers, 1);
  EXPECT_NEAR(sample.strength, 0.04, 1e-12);
  EXPECT_NEAR(win_probability(sample), 0.6396856, 5e-8);
}

TEST(BuildGameSample, EmptyListsGiveZerosAndAnEvenChance) {
  const TeamFit fit = {{"Ahri", 0.7}, {"", 0.9}};
  // Lists that are empty, null, an object or a text add nothing, even though the table rates the
  // empty name.
  for (const char* list : {"[]", "null", "{}", R"("x")"}) {
    const GameSample sample = build_game_sample(812.5, "ORDER", doc(list), doc(list), fit);
    EXPECT_EQ(sample, (GameSample{812.5, 0, 0, 0, 0})) << list;
    EXPECT_EQ(win_probability(sample), 0.5) << list;
  }
}

struct PlayerCase {
  const char* name;
  const char* player;  // one player object (or any JSON value)
  double kills, levels, strength;
};

TEST(BuildGameSample, PlayerFields) {
  // My team is ORDER; the table holds Ahri at 0.6, Even at 0.5 and the empty name at 0.7.
  const TeamFit fit = {{"Ahri", 0.6}, {"Even", 0.5}, {"", 0.7}};
  // A missing name, or one without the exact prefix, is looked up under the empty name, giving 0.7
  // − 0.5 = 0.2, while a name absent from the table adds 0. The team must equal mine exactly or
  // the player counts against me, as the bare 42 does with −0.2. Kills and levels count only when
  // they are numbers.
  const PlayerCase cases[] = {
      {"mine", R"({"team":"ORDER","scores":{"kills":3},"level":5,
          "rawChampionName":"game_character_displayname_Ahri"})",
       3, 5, 0.1},
      {"theirs", R"({"team":"CHAOS","scores":{"kills":3},"level":5,
          "rawChampionName":"game_character_displayname_Ahri"})",
       -3, -5, -0.1},
      {"team in other case", R"({"team":"order","scores":{"kills":3},"level":5,
          "rawChampionName":"game_character_displayname_Ahri"})",
       -3, -5, -0.1},
      {"team not a text", R"({"team":1,"scores":{"kills":3},"level":5,
          "rawChampionName":"game_character_displayname_Ahri"})",
       -3, -5, -0.1},
      {"kills as float", R"({"team":"ORDER","scores":{"kills":3.0},"level":5.5})", 3, 5.5, 0.2},
      {"kills as text", R"({"team":"ORDER","scores":{"kills":"3"},"level":"5"})", 0, 0, 0.2},
      {"scores not an object", R"({"team":"ORDER","scores":[3],"level":2})", 0, 2, 0.2},
      {"scores with an error", R"({"team":"ORDER","scores":{"error":"Unable to find player"}})", 0,
       0, 0.2},
      {"name without the prefix", R"({"team":"ORDER","rawChampionName":"Ahri"})", 0, 0, 0.2},
      {"prefix alone", R"({"team":"ORDER","rawChampionName":"game_character_displayname_"})", 0, 0,
       0.2},
      {"prefix in other case",
       R"({"team":"ORDER","rawChampionName":"Game_character_displayname_Ahri"})", 0, 0, 0.2},
      {"name not a text", R"({"team":"ORDER","rawChampionName":7})", 0, 0, 0.2},
      {"champion not in the table",
       R"({"team":"ORDER","rawChampionName":"game_character_displayname_Zed"})", 0, 0, 0},
      {"name in other case",
       R"({"team":"ORDER","rawChampionName":"game_character_displayname_ahri"})", 0, 0, 0},
      {"rating of exactly 0.5",
       R"({"team":"ORDER","rawChampionName":"game_character_displayname_Even"})", 0, 0, 0},
      {"not an object", R"(42)", 0, 0, -0.2},
  };
  for (const PlayerCase& c : cases) {
    const Json players = Json::array({doc(c.player)});
    const GameSample s = build_game_sample(60, "ORDER", players, Json::array(), fit);
    EXPECT_EQ(s.kills, c.kills) << c.name;
    EXPECT_EQ(s.levels, c.levels) << c.name;
    EXPECT_NEAR(s.strength, c.strength, 1e-12) << c.name;
    EXPECT_EQ(s.towers, 0) << c.name;
    EXPECT_EQ(s.t, 60) << c.name;
  }
}

TEST(BuildGameSample, EmptyTableGivesNoStrength) {
  const Json players = doc(R"([{"team":"ORDER","rawChampionName":""},{"team":"CHAOS"}])");
  // With an empty table even the empty name finds no rating, so strength stays 0.
  EXPECT_EQ(build_game_sample(0, "ORDER", players, Json::array(), {}).strength, 0);
}

struct EventCase {
  const char* name;
  const char* event;
  const char* my_team;
  double towers;
};

TEST(BuildGameSample, StructureEvents) {
  // A name holding _T1 followed by an underscore, or ending in it, is an ORDER structure, and _T2
  // likewise marks CHAOS; when both appear, ORDER wins. A fallen structure counts −1 when it is my
  // team's and +1 otherwise, even when my team matches neither owner. Only TurretKilled and
  // InhibKilled events are read, and only under the key equal to the event name.
  const EventCase cases[] = {
      {"their turret", R"({"EventName":"TurretKilled","TurretKilled":"Turret_T2_L_03_A"})", "ORDER",
       1},
      {"my turret", R"({"EventName":"TurretKilled","TurretKilled":"Turret_T1_L_03_A"})", "ORDER",
       -1},
      {"my inhibitor", R"({"EventName":"InhibKilled","InhibKilled":"Barracks_T2_C1"})", "CHAOS",
       -1},
      {"name ends with _T1", R"({"EventName":"InhibKilled","InhibKilled":"Barracks_T1"})", "ORDER",
       -1},
      {"name ends with _T2", R"({"EventName":"TurretKilled","TurretKilled":"Turret_T2"})", "ORDER",
       1},
      {"both markers belong to ORDER",
       R"({"EventName":"TurretKilled","TurretKilled":"Turret_T2_T1_A"})", "ORDER", -1},
      {"T1 without the underscore after",
       R"({"EventName":"TurretKilled","TurretKilled":"Turret_T1X"})", "ORDER", 0},
      {"no marker", R"({"EventName":"TurretKilled","TurretKilled":"Obelisk"})", "ORDER", 0},
      {"name under the other key", R"({"EventName":"TurretKilled","InhibKilled":"Turret_T1_A"})",
       "ORDER", 0},
      {"name not a text", R"({"EventName":"TurretKilled","TurretKilled":["Turret_T1_A"]})", "ORDER",
       0},
      {"other event", R"({"EventName":"DragonKill","DragonKill":"Turret_T1_A"})", "ORDER", 0},
      {"game end", R"({"EventName":"GameEnd","Result":"Win"})", "ORDER", 0},
      {"event name in other case", R"({"EventName":"turretkilled","turretkilled":"Turret_T1_A"})",
       "ORDER", 0},
      {"team matches neither owner", R"({"EventName":"TurretKilled","TurretKilled":"Turret_T1_A"})",
       "", 1},
      {"not an object", R"("TurretKilled")", "ORDER", 0},
  };
  for (const EventCase& c : cases) {
    const Json events = Json::array({doc(c.event)});
    const GameSample s = build_game_sample(60, c.my_team, Json::array(), events, {});
    EXPECT_EQ(s.towers, c.towers) << c.name;
    EXPECT_EQ(s.kills, 0) << c.name;
  }
}

// Samples from real games: my team is the active player's, the table a small made-up one.
struct RealCase {
  const char* file;
  const char* my_team;
  double kills, towers, levels, strength, chance;
};

TEST(BuildGameSample, RealGames) {
  const TeamFit fit = parse_team_fit(doc(R"({"champions": {"Jhin": [0.53, 12], "Annie": [0.47],
      "Ezreal": [0.515], "Vex": [0.5], "MonkeyKing": [0.52], "Zoe": [0.49]}})"));
  // Expected values are those of each capture as recorded, and the chance is checked through the
  // whole model to 1e-12.
  const RealCase cases[] = {
      {"liveclient_allgamedata_aram_midgame_1.json", "CHAOS", -24, -4, 0, -0.075,
       0.12106171669691833},
      {"liveclient_allgamedata_aram_gameend_2.json", "ORDER", 12, 3, 0, -0.005, 0.7901077532821064},
      {"liveclient_allgamedata_classic_vs_bots_gameend.json", "ORDER", 12, 7, 0, 0.035,
       0.9472860041853066},
      // Spectating: the bots' scores carry an error object, so they add no kills.
      {"liveclient_allgamedata_arena_spectator.json", "ORDER", 0, 0, 33, -0.03, 0.8476750836867641},
  };
  for (const RealCase& c : cases) {
    const Json data = fixture(c.file);
    const Json& players = data.at("allPlayers");
    const double t = data.at("gameData").at("gameTime").get<double>();

    // Where the capture names the active player, its entry must carry the team used here.
    if (auto name = string_field(data.at("activePlayer"), "summonerName")) {
      for (const Json& player : players) {
        if (string_field(player, "summonerName") == name) {
          EXPECT_EQ(string_field(player, "team"), c.my_team) << c.file;
        }
      }
    }

    const GameSample s =
        build_game_sample(t, c.my_team, players, data.at("events").at("Events"), fit);
    EXPECT_EQ(s.t, t) << c.file;
    EXPECT_EQ(s.kills, c.kills) << c.file;
    EXPECT_EQ(s.towers, c.towers) << c.file;
    EXPECT_EQ(s.levels, c.levels) << c.file;
    EXPECT_NEAR(s.strength, c.strength, 1e-12) << c.file;
    EXPECT_NEAR(win_probability(s), c.chance, 1e-12) << c.file;
  }
}

TEST(BuildGameSample, RealEventList) {
  const Json data = fixture("liveclient_eventdata_vs_bots_gameend_1.json");
  const Json& events = data.at("Events");
  // An empty team owns nothing, so every marked structure counts +1, 18 in all; since ORDER sees
  // T2 minus T1 = 12, 15 CHAOS and 3 ORDER structures fell, and CHAOS sees the negation.
  EXPECT_EQ(build_game_sample(1800, "ORDER", Json::array(), events, {}).towers, 12);
  EXPECT_EQ(build_game_sample(1800, "CHAOS", Json::array(), events, {}).towers, -12);
  EXPECT_EQ(build_game_sample(1800, "", Json::array(), events, {}).towers, 18);
}

// --- win_probability ------------------------------------------------------------------

struct ChanceCase {
  GameSample sample;
  double chance;
  double tolerance;
};

TEST(WinProbability, WorkedValues) {
  // A sample with f exactly 30 (towers × 0.465 at minute 0) and exactly -30.
  const double exponent_limit_towers = 64.51612903225806;
  // The chance is 1/(1 + e^−f) with f held within ±30, so the ceiling is reached at f = 30 and the
  // floor, 1/(1 + e^30) ≈ 9.3576e-14, at f = −30. At minute 0 a tower weighs 0.465, so 30 / 0.465
  // ≈ 64.516 towers reach the limit, and strength 9.375 does too, a weight of 3.2. An all-even
  // sample gives exactly 0.5 at any time.
  const ChanceCase cases[] = {
      {{600, 0, 0, 0, 0}, 0.5, 0},
      {{0, 0, 0, 0, 0}, 0.5, 0},
      {{3000, 0, 0, 0, 0}, 0.5, 0},
      {{600, 5, 1, 5, 0.1}, 0.8073683, 5e-8},
      {{600, -5, -1, -5, -0.1}, 0.1926317, 5e-8},
      {{1200, 10, 3, 8, 0.2}, 0.9671817, 5e-8},
      {{900, 3, 0, 2, 0}, 0.5823919, 5e-8},
      {{0, 0, exponent_limit_towers, 0, 0}, WIN_CEILING, 0},
      {{0, 0, 0, 0, 9.375}, WIN_CEILING, 0},
      // The ceiling holds far above the limit, where the plain formula would round to 1.
      {{0, 10000, 0, 0, 0}, WIN_CEILING, 0},
      {{0, 1e300, 0, 0, 0}, WIN_CEILING, 0},
      {{0, 0, -exponent_limit_towers, 0, 0}, 9.357622968839299e-14, 1e-27},
      {{0, -10000, 0, 0, 0}, 9.357622968839299e-14, 1e-27},
      {{0, -1e300, 0, 0, 0}, 9.357622968839299e-14, 1e-27},
  };
  for (const ChanceCase& c : cases) {
    const double p = win_probability(c.sample);
    EXPECT_NEAR(p, c.chance, c.tolerance)
        << c.sample.t << " " << c.sample.kills << " " << c.sample.towers << " " << c.sample.levels
        << " " << c.sample.strength;
    EXPECT_GT(p, 0);
    EXPECT_LT(p, 1);
  }
  EXPECT_EQ(WIN_CEILING, 1 / (1 + std::exp(-30.0)));
  EXPECT_EQ(win_probability({0, -10000, 0, 0, 0}), win_probability({0, -1000, 0, 0, 0}));
}

TEST(WinProbability, NegatedSampleGivesTheComplement) {
  // Negating every lead mirrors the chance around 0.5, whatever the time.
  const GameSample samples[] = {{600, 5, 1, 5, 0.1}, {1500, -7, 2, 3, -0.04}, {90, 1, 0, 2, 0}};
  for (const GameSample& s : samples) {
    const GameSample negated{s.t, -s.kills, -s.towers, -s.levels, -s.strength};
    EXPECT_NEAR(win_probability(negated), 1 - win_probability(s), 1e-15) << s.t;
  }
}

// --- surrender_line -------------------------------------------------------------------

TEST(SurrenderLine, Points) {
  // The line is absent before minute 8, falls 0.02 a minute to minute 12, then 0.015 a minute to
  // 14 and 0.0175 a minute to 16, and holds at 0.055 from then on.
  const struct {
    double minute;
    std::optional<double> line;
  } cases[] = {
      {-1, std::nullopt}, {0, std::nullopt}, {7.99, std::nullopt}, {8, 0.2},    {9, 0.18},
      {10, 0.16},         {11, 0.14},        {12, 0.12},           {13, 0.105}, {14, 0.09},
      {15, 0.0725},       {16, 0.055},       {16.5, 0.055},        {40, 0.055},
  };
  for (const auto& c : cases) {
    const std::optional<double> line = surrender_line(c.minute);
    ASSERT_EQ(line.has_value(), c.line.has_value()) << c.minute;
    if (line) {
      EXPECT_DOUBLE_EQ(*line, *c.line) << c.minute;
    }
  }
  EXPECT_EQ(surrender_line(8), 0.2);
  // 555 s is minute 9.25, and the line there is a quarter of the way from 0.18 to 0.16, namely
  // 0.175 with its last bit of rounding.
  EXPECT_EQ(surrender_line(555.0 / 60), 0.17500000000000002);
}

}  // namespace
}  // namespace tolvenar::review
