// The companion's payloads: read from the client's and the game's documents, written as
// compact sorted JSON; the region table and the status question's body.
#include "companion/views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "companion_fixture.h"

namespace tolvenar::companion {
namespace {

using testing::real_json;

struct PickCase {
  const char* name;
  const char* session;
  const char* payload;
};

void PrintTo(const PickCase& c, std::ostream* out) { *out << c.name; }

class PickViews : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickViews, Payload) {
  const PickCase& c = GetParam();
  EXPECT_EQ(to_compact(to_json(build_pick_view(Json::parse(c.session)))), c.payload);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, PickViews,
    ::testing::Values(
        PickCase{"own_and_allies",
                 R"({"localPlayerCellId":2,"myTeam":[{"cellId":0,"championId":11},
                     {"cellId":2,"championId":22},{"cellId":4,"championId":33}],
                     "benchChampions":[{"championId":44},{"championId":55}]})",
                 R"({"allies":[11,33],"bench":[44,55],"mine":22})"},
        PickCase{"zero_ids_left_out",
                 R"({"localPlayerCellId":1,"myTeam":[{"cellId":0,"championId":0},
                     {"cellId":1,"championId":0},{"cellId":2,"championId":-3}],
                     "benchChampions":[{"championId":0},{"championId":7},{}]})",
                 R"({"allies":[],"bench":[7],"mine":null})"},
        PickCase{"no_own_cell",
                 R"({"myTeam":[{"cellId":0,"championId":1},{"championId":2},
                     {"championId":3},{"cellId":5,"championId":4}]})",
                 R"({"allies":[1,4],"bench":[],"mine":2})"},
        PickCase{"own_cell_missing_from_team",
                 R"({"localPlayerCellId":9,"myTeam":[{"cellId":0,"championId":1},
                     {"championId":2}]})",
                 R"({"allies":[1,2],"bench":[],"mine":null})"},
        PickCase{"fractional_cell_counts_absent",
                 R"({"localPlayerCellId":1.0,"myTeam":[{"cellId":1,"championId":1},
                     {"championId":2}]})",
                 R"({"allies":[1],"bench":[],"mine":2})"},
        PickCase{"not_lists", R"({"localPlayerCellId":0,"myTeam":{},"benchChampions":"x"})",
                 R"({"allies":[],"bench":[],"mine":null})"},
        PickCase{"not_an_object", "[1,2]", R"({"allies":[],"bench":[],"mine":null})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PickView, RealCustomGameSession) {
  // One player, no champion chosen yet, bench off.
  EXPECT_EQ(pick_script(build_pick_view(real_json("lcu_champ_select_session_custom_blind.json"))),
            R"(window.showPick({"allies":[],"bench":[],"mine":null}))");
}

TEST(PlayerItems, OnlySigned64BitIntegerIds) {
  const Json player = Json::parse(R"({"items":[{"itemID":3020},{"itemID":-1},{"itemID":1.5},
      {"itemID":"3"},{"slot":1},7,{"itemID":9223372036854775807},
      {"itemID":9223372036854775808}]})");
  EXPECT_EQ(player_items(player), (std::vector<std::int64_t>{3020, -1, 9223372036854775807}));
  EXPECT_TRUE(player_items(Json::parse(R"({"items":{}})")).empty());
  EXPECT_TRUE(player_items(Json::parse("{}")).empty());
}

TEST(ChampionName, PrefixRemoved) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"rawChampionName":"game_character_displayname_Vayne"})", "Vayne"},
      {R"({"rawChampionName":"game_character_displayname_"})", ""},
      {R"({"rawChampionName":"Vayne"})", ""},
      {R"({"rawChampionName":"GAME_CHARACTER_DISPLAYNAME_Vayne"})", ""},
      {R"({"rawChampionName":5})", ""},
      {R"({})", ""},
  };
  for (const auto& [player, name] : cases) {
    EXPECT_EQ(champion_name(Json::parse(player)), name) << player;
  }
}

TEST(Enemies, OtherTeamsInListOrder) {
  const Json players = Json::parse(R"([
      {"team":"ORDER","rawChampionName":"game_character_displayname_A"},
      {"team":"CHAOS","rawChampionName":"game_character_displayname_B","items":[{"itemID":1}]},
      {"rawChampionName":"game_character_displayname_C"},
      {"team":7,"rawChampionName":"game_character_displayname_D"},
      {"team":"NEUTRAL","rawChampionName":"x"}])");
  std::size_t next = 0;
  auto first = next_enemy_entry(players, next, "ORDER");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->champ, "B");
  EXPECT_EQ(first->items, std::vector<std::int64_t>{1});
  auto second = next_enemy_entry(players, next, "ORDER");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->champ, "");
  EXPECT_FALSE(next_enemy_entry(players, next, "ORDER"));
  // With no team of my own, every player with a team text is an enemy.
  next = 0;
  int count = 0;
  while (next_enemy_entry(players, next, "")) ++count;
  EXPECT_EQ(count, 3);
}

TEST(GameViewPayload, MissingFieldsTakeTheirDefaults) {
  const Json me = Json::parse(R"({"level":-1,"isDead":1,"rawChampionName":"x"})");
  const Json document =
      Json::parse(R"({"gameData":{"gameTime":"12"},"activePlayer":{"currentGold":"5",
      "abilities":{"Q":{"abilityLevel":2},"W":{"abilityLevel":1.5},"E":{},"R":{"abilityLevel":-1}}}})");
  EXPECT_EQ(game_script(build_game_view(document, me, {})),
            R"(window.showGame({"champ":"","dead":false,"enemies":[],"gold":0.0,"items":[],)"
            R"("level":0,"live":null,"skills":[2,0,0,0],"t":0.0,"taken":[]}))");
}

TEST(GameViewPayload, NonFiniteNumbersAreNull) {
  GameView view;
  view.t = std::numeric_limits<double>::quiet_NaN();
  view.gold = std::numeric_limits<double>::infinity();
  LiveView live;
  live.win = std::nan("");
  live.ff_line = 0.2;
  live.history = {{600, std::nan("")}};
  view.live = live;
  EXPECT_EQ(to_compact(to_json(view)),
            R"({"champ":"","dead":false,"enemies":[],"gold":null,"items":[],"level":0,)"
            R"("live":{"ffHint":false,"ffLine":0.2,"history":[[600.0,null]],"win":null},)"
            R"("skills":[0,0,0,0],"t":null,"taken":[]})");
}

TEST(Regions, ExactUpperCaseRows) {
  const std::pair<const char*, const char*> rows[] = {
      {"NA", "na1"},  {"BR", "br1"},   {"LAN", "la1"},   {"LA1", "la1"},  {"LAS", "la2"},
      {"LA2", "la2"}, {"EUW", "euw1"}, {"EUNE", "eun1"}, {"EUN", "eun1"}, {"TR", "tr1"},
      {"RU", "ru"},   {"ME", "me1"},   {"KR", "kr"},     {"JP", "jp1"},   {"OCE", "oc1"},
      {"OC1", "oc1"}, {"SG", "sg2"},   {"PH", "sg2"},    {"TH", "sg2"},   {"TW", "tw2"},
      {"VN", "vn2"},
  };
  for (const auto& [region, platform] : rows) EXPECT_EQ(region_platform(region), platform);
  for (const char* region : {"euw", "EUW1", "", "PBE", "NA "}) {
    EXPECT_EQ(region_platform(region), std::nullopt) << region;
  }
}

TEST(HistoryRequest, PrettySortedBody) {
  EXPECT_EQ(
      history_request_body("euw1", "tok\"en"),
      "{\n  \"action\": \"status\",\n  \"platform\": \"euw1\",\n  \"token\": \"tok\\\"en\"\n}");
}

}  // namespace
}  // namespace tolvenar::companion
