/*
 * Condenses a finished game's detail document into the compact record that is shared.
 * `build_match_record` checks the document's required fields, maps every participant through
 * `player_record` and every team through `team_record`, and sorts the players. It then adds the
 * duration, the patch, the lower-cased platform and the UTC play date. The small readers treat a
 * missing or mistyped field as 0, false or empty text, so only the checks in `build_match_record`
 * can reject a document. `utc_date_text` uses no time zone, and `lower_case` gives the same output
 * in every locale.
 */
#include "sharing/match_record.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "app/discovery.h"

namespace tolvenar::sharing {

namespace {

constexpr std::uint64_t MS_PER_DAY = 86'400'000;
// The Gregorian calendar repeats itself every 400 years, which are exactly this many days.
constexpr std::uint64_t DAYS_PER_400_YEARS = 146'097;

// Only non-negative integers are accepted; floating-point values, negatives and other types give
// none.
std::optional<std::uint64_t> number_value(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const std::int64_t signed_value = value->get<std::int64_t>();
    if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
  }
  return std::nullopt;
}

std::uint64_t number(const Json& object, std::string_view key) {
  // A missing or rejected value reads as 0.
  return number_value(field(object, key)).value_or(0);
}

bool flag(const Json& object, std::string_view key) {
  const Json* value = field(object, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::string text(const Json& object, std::string_view key) {
  const Json* value = field(object, key);
  if (value == nullptr || !value->is_string()) return {};
  return value->get<std::string>();
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // The sum stops at the largest value and does not wrap, so two huge counts cannot add up to a
  // small cs.
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Values of word1..wordN (or word0..), in order, keeping those above 0.
Json positive_list(const Json& stats, std::string_view word, int first, int last) {
  Json list = Json::array();
  for (int i = first; i <= last; ++i) {
    const std::uint64_t value = number(stats, std::string(word) + std::to_string(i));
    // Zero or missing slots are dropped, and the rest keep their slot order. Example: item0 = 0,
    // item1 = 12, item2 = 0 and item3 = 7 give [12, 7].
    if (value > 0) list.push_back(value);
  }
  return list;
}

Json player_record(const Json& participant) {
  // A participant without "stats" reads every stat as 0 through this shared empty object.
  static const Json no_stats = Json::object();
  const Json* found = field(participant, "stats");
  const Json& stats = found != nullptr ? *found : no_stats;
  Json record = Json::object();
  record["a"] = number(stats, "assists");
  record["augs"] = positive_list(stats, "playerAugment", 1, 6);
  record["champ"] = number(participant, "championId");
  record["cs"] =
      saturating_add(number(stats, "totalMinionsKilled"), number(stats, "neutralMinionsKilled"));
  record["d"] = number(stats, "deaths");
  record["dmg"] = number(stats, "totalDamageDealtToChampions");
  record["gold"] = number(stats, "goldEarned");
  record["heal"] = number(stats, "totalHeal");
  record["items"] = positive_list(stats, "item", 0, 6);
  record["k"] = number(stats, "kills");
  record["level"] = number(stats, "champLevel");
  record["multi"] = Json::array({number(stats, "doubleKills"), number(stats, "tripleKills"),
                                 number(stats, "quadraKills"), number(stats, "pentaKills")});
  record["perks"] = positive_list(stats, "perk", 0, 5);
  record["spells"] =
      Json::array({number(participant, "spell1Id"), number(participant, "spell2Id")});
  record["spree"] = number(stats, "largestKillingSpree");
  record["styles"] =
      Json::array({number(stats, "perkPrimaryStyle"), number(stats, "perkSubStyle")});
  record["taken"] = number(stats, "totalDamageTaken");
  record["team"] = number(participant, "teamId");
  record["win"] = flag(stats, "win");
  return record;
}

Json team_record(const Json& team) {
  Json record = Json::object();
  record["firstBlood"] = flag(team, "firstBlood");
  record["firstTower"] = flag(team, "firstTower");
  record["id"] = number(team, "teamId");
  record["inhibs"] = number(team, "inhibitorKills");
  record["towers"] = number(team, "towerKills");
  const Json* win = field(team, "win");
  // A win counts when it is given either as the text "Win" or as the boolean true.
  record["win"] =
      (win != nullptr && win->is_string() && win->get<std::string>() == "Win") || flag(team, "win");
  return record;
}

void append_utf8(std::string& out, gunichar c) {
  // Six bytes hold any character that g_unichar_to_utf8 writes.
  gchar bytes[6];
  out.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(c, bytes)));
}

// Unicode lower-casing, the same in every locale (g_utf8_strdown follows a Turkish or
// Lithuanian locale); invalid sequences become U+FFFD first.
std::string lower_case(const std::string& value) {
  // The lossy decode runs first, so g_utf8_next_char only ever walks valid sequences.
  const std::string valid = companion::decode_utf8_lossy(value);
  std::string out;
  const gchar* end = valid.data() + valid.size();
  for (const gchar* p = valid.data(); p < end; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c == 0x0130) {
      // The one letter whose lower case is two characters: "i" and a combining dot.
      append_utf8(out, 'i');
      append_utf8(out, 0x0307);
    } else if (c == 0x03A3) {
      // Capital sigma: the final form unless a letter follows.
      const gchar* next = g_utf8_next_char(p);
      // Example: a capital sigma followed by a letter becomes the medial form, and one at the end
      // of the text or before a space becomes the final form.
      const bool letter_follows = next < end && g_unichar_isalpha(g_utf8_get_char(next));
      append_utf8(out, letter_follows ? 0x03C3 : 0x03C2);
    } else {
      append_utf8(out, g_unichar_tolower(c));
    }
  }
  return out;
}

}  // namespace

std::string utc_date_text(std::uint64_t milliseconds) {
  // The result counts whole days since the epoch, so the time of day is dropped.
  const std::uint64_t day_count = milliseconds / MS_PER_DAY;
  // Whole 400-year cycles are added to the year afterwards, so the calendar conversion
  // itself stays within the range of std::chrono::year (the date may lie far ahead).
  const std::uint64_t cycles = day_count / DAYS_PER_400_YEARS;
  const auto in_cycle = static_cast<std::int64_t>(day_count % DAYS_PER_400_YEARS);
  // Example: 0 ms gives 1970-01-01. Exactly 146097 days' worth of milliseconds gives cycles 1 and
  // in_cycle 0, and so 2370-01-01.
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{in_cycle}}};
  const std::uint64_t year =
      static_cast<std::uint64_t>(static_cast<int>(date.year())) + cycles * 400;
  char out[48];
  // %04llu pads early years to four digits and lets later years grow past four.
  std::snprintf(out, sizeof out, "%04llu-%02u-%02u", static_cast<unsigned long long>(year),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return out;
}

std::optional<Json> build_match_record(const Json& document) {
  const std::optional<std::uint64_t> game_id = number_value(field(document, "gameId"));
  if (!game_id) return std::nullopt;
  const Json* version = field(document, "gameVersion");
  if (version == nullptr || !version->is_string()) return std::nullopt;
  const std::optional<std::uint64_t> created = number_value(field(document, "gameCreation"));
  // A creation time of 0 is rejected, just as a missing one is.
  if (!created || *created == 0) return std::nullopt;
  const std::string& version_text = version->get_ref<const std::string&>();
  const std::size_t first_dot = version_text.find('.');
  // A version without a dot is rejected. The patch below keeps the text up to the second dot:
  // "a.b.c" gives "a.b", and "a.b" is kept whole.
  if (first_dot == std::string::npos) return std::nullopt;
  const Json* participants = field(document, "participants");
  if (participants == nullptr || !participants->is_array()) return std::nullopt;

  // Players ordered by team, then champion; equal ones keep the document's order.
  std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, Json>> sorted;
  sorted.reserve(participants->size());
  for (const Json& participant : *participants) {
    Json player = player_record(participant);
    sorted.emplace_back(std::pair(number(player, "team"), number(player, "champ")),
                        std::move(player));
  }
  // The pairs compare team first, then champion: team 1 with champion 9 comes before team 2 with
  // champion 1.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Json players = Json::array();
  for (auto& entry : sorted) players.push_back(std::move(entry.second));

  Json teams = Json::array();
  // A missing or non-array team list gives an empty array and does not reject the document.
  if (const Json* list = field(document, "teams"); list != nullptr && list->is_array()) {
    for (const Json& team : *list) teams.push_back(team_record(team));
  }

  const std::size_t second_dot = version_text.find('.', first_dot + 1);
  const std::uint64_t duration = number(document, "gameDuration");

  Json record = Json::object();
  // Above 20000 the length is in milliseconds: whole seconds, half rounded up.
  record["duration"] =
      duration > 20000 ? duration / 1000 + (duration % 1000 >= 500 ? 1 : 0) : duration;
  // The id is written as text, not as a JSON number.
  record["id"] = std::to_string(*game_id);
  record["patch"] = version_text.substr(0, second_dot);
  record["platform"] = lower_case(text(document, "platformId"));
  record["played"] = utc_date_text(*created);
  record["players"] = std::move(players);
  record["queue"] = number(document, "queueId");
  record["teams"] = std::move(teams);
  return record;
}

}  // namespace tolvenar::sharing
