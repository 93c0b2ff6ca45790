/*
 * Turns client and game JSON documents into plain view records and then into page scripts. The
 * builders read the champion-select session or the allgamedata document through helpers that drop
 * malformed entries instead of failing. to_json gives each record its payload form, and
 * pick_script and game_script wrap that payload in a call to the page's function. The
 * region-to-platform table and the body of the site's availability question are also kept here.
 */
#include "companion/views.h"

#include <limits>

namespace tolvenar::companion {

namespace {

// A non-negative JSON integer (any size up to the unsigned 64-bit range).
std::optional<std::uint64_t> non_negative(const Json* value) {
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  // Unsigned JSON integers pass as they are; signed ones pass only when not negative, so -1 gives
  // none and 5 gives 5.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  const auto n = value->get<std::int64_t>();
  if (n < 0) return std::nullopt;
  return static_cast<std::uint64_t>(n);
}

// A JSON integer that fits a signed 64-bit value.
std::optional<std::int64_t> signed_integer(const Json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    // Values above the signed 64-bit maximum are refused rather than wrapped: 2^63 gives none and
    // 2^63 - 1 passes.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(n);
  }
  return value.get<std::int64_t>();
}

// The positive "championId" of an entry.
std::optional<std::int64_t> champion_id(const Json& entry) {
  auto id = int_field(entry, "championId");
  // Zero and negative ids give none.
  if (id && *id > 0) return id;
  return std::nullopt;
}

const Json& list_or_empty(const Json* value) {
  // A static empty array keeps the returned reference valid after the call.
  static const Json empty = Json::array();
  return value != nullptr && value->is_array() ? *value : empty;
}

}  // namespace

Json to_json(const PickView& view) {
  Json out = Json::object();
  out["allies"] = view.allies;
  out["bench"] = view.bench;
  // A missing own champion is written as JSON null rather than left out.
  out["mine"] = view.mine ? Json(*view.mine) : Json(nullptr);
  return out;
}

Json to_json(const EnemyEntry& entry) {
  Json out = Json::object();
  out["champ"] = entry.champ;
  out["items"] = entry.items;
  return out;
}

Json to_json(const LiveView& view) {
  Json history = Json::array();
  // Each history point becomes a two-element array [time, chance].
  for (const auto& [t, p] : view.history) history.push_back(Json::array({t, p}));
  Json out = Json::object();
  out["win"] = view.win;
  out["ffLine"] = view.ff_line ? Json(*view.ff_line) : Json(nullptr);
  out["ffHint"] = view.ff_hint;
  out["history"] = std::move(history);
  return out;
}

Json to_json(const GameView& view) {
  Json enemies = Json::array();
  for (const auto& enemy : view.enemies) enemies.push_back(to_json(enemy));
  Json out = Json::object();
  out["t"] = view.t;
  out["champ"] = view.champ;
  out["level"] = view.level;
  out["dead"] = view.dead;
  out["items"] = view.items;
  out["enemies"] = std::move(enemies);
  out["gold"] = view.gold;
  out["skills"] = view.skills;
  out["taken"] = view.taken;
  // Without live data, "live" is null rather than absent.
  out["live"] = view.live ? to_json(*view.live) : Json(nullptr);
  return out;
}

std::string pick_script(const PickView& view) {
  return "window.showPick(" + to_compact(to_json(view)) + ")";
}

std::string game_script(const GameView& view) {
  return "window.showGame(" + to_compact(to_json(view)) + ")";
}

PickView build_pick_view(const Json& session) {
  const auto own_cell = int_field(session, "localPlayerCellId");
  PickView view;
  bool own_found = false;
  for (const auto& entry : list_or_empty(field(session, "myTeam"))) {
    const auto cell = int_field(entry, "cellId");
    // Optionals compare equal when both are absent, so entries without "cellId" match a session
    // without "localPlayerCellId".
    if (cell == own_cell) {
      // The first entry of the own cell is the player's; later ones are neither.
      if (!own_found) view.mine = champion_id(entry);
      own_found = true;
      continue;
    }
    // Only positive champion ids are kept, so allies can be shorter than the team.
    if (auto id = champion_id(entry)) view.allies.push_back(*id);
  }
  for (const auto& entry : list_or_empty(field(session, "benchChampions"))) {
    if (auto id = champion_id(entry)) view.bench.push_back(*id);
  }
  return view;
}

std::vector<std::int64_t> player_items(const Json& player) {
  std::vector<std::int64_t> items;
  const Json* list = field(player, "items");
  if (list == nullptr || !list->is_array()) return items;
  for (const auto& item : *list) {
    const Json* id = field(item, "itemID");
    // Elements without an "itemID" are skipped, as are ids that are not integers or exceed the
    // signed range.
    if (id == nullptr) continue;
    if (auto value = signed_integer(*id)) items.push_back(*value);
  }
  return items;
}

std::string champion_name(const Json& player) {
  const auto raw = string_field(player, "rawChampionName");
  // A name that is only the prefix yields an empty text, the same as a missing name.
  if (!raw || !raw->starts_with(review::DISPLAY_NAME_PREFIX)) return {};
  return raw->substr(review::DISPLAY_NAME_PREFIX.size());
}

std::string player_team(const Json& player) {
  return string_field(player, "team").value_or(std::string());
}

std::optional<EnemyEntry> next_enemy_entry(const Json& players, std::size_t& next,
                                           std::string_view my_team) {
  if (!players.is_array()) return std::nullopt;
  while (next < players.size()) {
    // next is advanced before the team check, so skipped players are consumed and the following
    // call continues after the returned enemy.
    const Json& player = players[next++];
    const auto team = string_field(player, "team");
    // Players without a team text are never counted as enemies.
    if (!team || *team == my_team) continue;
    return EnemyEntry{champion_name(player), player_items(player)};
  }
  return std::nullopt;
}

GameView build_game_view(const Json& document, const Json& me, std::vector<std::int64_t> taken) {
  GameView view;
  const Json* game_data = field(document, "gameData");
  if (game_data != nullptr) view.t = number_field(*game_data, "gameTime").value_or(0);
  view.champ = champion_name(me);
  view.level = non_negative(field(me, "level")).value_or(0);
  view.dead = bool_field(me, "isDead").value_or(false);
  view.items = player_items(me);

  const std::string my_team = player_team(me);
  const Json& players = list_or_empty(field(document, "allPlayers"));
  std::size_t next = 0;
  // Steps until the list is used up, keeping enemies in "allPlayers" order.
  while (auto enemy = next_enemy_entry(players, next, my_team)) {
    view.enemies.push_back(std::move(*enemy));
  }

  const Json* active = field(document, "activePlayer");
  // Without an "activePlayer", gold stays 0 and every skill level stays 0.
  if (active != nullptr) {
    view.gold = number_field(*active, "currentGold").value_or(0);
    const Json* abilities = field(*active, "abilities");
    for (std::size_t i = 0; i < ABILITY_KEYS.size(); ++i) {
      const Json* ability = abilities ? field(*abilities, ABILITY_KEYS[i]) : nullptr;
      const Json* level = ability ? field(*ability, "abilityLevel") : nullptr;
      // skills[i] holds the level of ABILITY_KEYS[i]; a missing or negative level counts as 0.
      view.skills[i] = non_negative(level).value_or(0);
    }
  }
  view.taken = std::move(taken);
  return view;
}

std::optional<std::string_view> region_platform(std::string_view region) {
  // Several regions share a platform, and some platform-style names are accepted as regions too.
  static constexpr std::pair<std::string_view, std::string_view> REGION_PLATFORMS[] = {
      {"NA", "na1"},  {"BR", "br1"},   {"LAN", "la1"},   {"LA1", "la1"},  {"LAS", "la2"},
      {"LA2", "la2"}, {"EUW", "euw1"}, {"EUNE", "eun1"}, {"EUN", "eun1"}, {"TR", "tr1"},
      {"RU", "ru"},   {"ME", "me1"},   {"KR", "kr"},     {"JP", "jp1"},   {"OCE", "oc1"},
      {"OC1", "oc1"}, {"SG", "sg2"},   {"PH", "sg2"},    {"TH", "sg2"},   {"TW", "tw2"},
      {"VN", "vn2"},
  };
  for (const auto& [name, platform] : REGION_PLATFORMS) {
    // A linear scan with exact, case-sensitive comparison.
    if (name == region) return platform;
  }
  return std::nullopt;
}

std::string history_request_body(std::string_view platform, std::string_view token) {
  Json body = Json::object();
  body["action"] = "status";
  body["platform"] = std::string(platform);
  body["token"] = std::string(token);
  return to_pretty(body);
}

}  // namespace tolvenar::companion
