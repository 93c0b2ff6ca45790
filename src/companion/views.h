// What the companion loop sends to the companion page, and the site's question whether live
// analysis is available: plain records, their JSON form and the builders that read them from
// the client's and the game's documents. Pure functions, safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/json.h"
#include "review/win_model.h"

namespace tolvenar::companion {

// The four keys under "abilities", in payload order.
inline constexpr std::array<std::string_view, 4> ABILITY_KEYS = {"Q", "W", "E", "R"};

// The champion-select view (argument of "window.showPick(").
struct PickView {
  std::vector<std::int64_t> allies;
  std::vector<std::int64_t> bench;
  std::optional<std::int64_t> mine;  // null in the payload when none
};

// One enemy of the game view.
struct EnemyEntry {
  std::string champ;
  std::vector<std::int64_t> items;
};

// The live win chance and surrender advice.
struct LiveView {
  double win = 0;
  std::optional<double> ff_line;  // none before minute 8
  bool ff_hint = false;
  std::vector<std::pair<double, double>> history;  // (game time, win chance), oldest first
};

// The in-game view (argument of "window.showGame(").
struct GameView {
  double t = 0;
  std::string champ;
  std::uint64_t level = 0;
  bool dead = false;
  std::vector<std::int64_t> items;
  std::vector<EnemyEntry> enemies;
  double gold = 0;
  std::array<std::uint64_t, 4> skills{};
  std::vector<std::int64_t> taken;
  std::optional<LiveView> live;
};

// JSON forms: sorted keys; a number that is not finite comes out as null.
Json to_json(const PickView& view);
Json to_json(const EnemyEntry& entry);
Json to_json(const LiveView& view);
Json to_json(const GameView& view);

// "window.showPick(" + compact payload + ")", and the same for the game view.
std::string pick_script(const PickView& view);
std::string game_script(const GameView& view);
inline constexpr std::string_view OVER_SCRIPT = "window.showOver()";

// The view of a "/lol-champ-select/v1/session" document. The player's own "myTeam" entry is
// the first whose "cellId" equals "localPlayerCellId" (two absent cells count as equal);
// every other entry is an ally. Only champion ids above 0 are kept.
PickView build_pick_view(const Json& session);

// A Live Client Data player's item ids, in order: each "items" element's "itemID" when it is
// a JSON integer that fits a signed 64-bit value; other elements are left out.
std::vector<std::int64_t> player_items(const Json& player);

// A player's champion: "rawChampionName" without review::DISPLAY_NAME_PREFIX; empty when the
// name is absent, not a text, lacks the prefix or has nothing after it.
std::string champion_name(const Json& player);

// A player's "team" text; empty when absent or not a text.
std::string player_team(const Json& player);

// One step over the players of "allPlayers" from `next` on: skips those whose "team" is
// absent, not a text or equal to `my_team`, and yields the entry of the next other player
// (advancing `next` past it); none when the list is used up.
std::optional<EnemyEntry> next_enemy_entry(const Json& players, std::size_t& next,
                                           std::string_view my_team);

// The game view of an "allgamedata" document for my player `me` (an element of its
// "allPlayers"), with the overlay's taken augments; "live" is left empty.
GameView build_game_view(const Json& document, const Json& me, std::vector<std::int64_t> taken);

// The platform id of a client region (already upper-cased), by exact match; none for a
// region without a row.
std::optional<std::string_view> region_platform(std::string_view region);

// The body of the "status" question to the site's "/api/history": pretty-printed, sorted
// keys. The token is a secret: the body goes to the site and nowhere else.
std::string history_request_body(std::string_view platform, std::string_view token);

}  // namespace tolvenar::companion
