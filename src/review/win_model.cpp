/*
 * Builds the win model's inputs from the live player and event lists and turns them into a chance.
 * `build_game_sample` sums per-player values, signed by team, and counts destroyed structures.
 * `win_probability` passes the sample through a logistic function of eight weighted features, and
 * `surrender_line` interpolates the surrender threshold for a minute. `parse_team_fit` supplies
 * the ratings that `build_game_sample` looks up; with an empty table, `strength` stays at zero.
 */
#include "review/win_model.h"

#include <cmath>

namespace tolvenar::review {
namespace {

// A missing field or one that is not a number counts as 0, so a partial player entry still
// contributes.
double number_or_zero(const Json* value) {
  return value != nullptr && value->is_number() ? value->get<double>() : 0.0;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The team that owns a turret or inhibitor, from the marker in its name; the first
// team's marker wins when a name carries both.
std::optional<std::string_view> structure_owner(std::string_view name) {
  // A name that ends in the marker counts, as does one that holds the marker followed by an
  // underscore.
  if (contains(name, "_T1_") || ends_with(name, "_T1")) return "ORDER";
  if (contains(name, "_T2_") || ends_with(name, "_T2")) return "CHAOS";
  return std::nullopt;
}

std::string_view champion_name(const Json& player) {
  const Json* raw = field(player, "rawChampionName");
  if (raw == nullptr || !raw->is_string()) return {};
  std::string_view text = raw->get_ref<const std::string&>();
  // The text must be longer than the prefix, so a bare prefix yields an empty view.
  if (text.size() <= DISPLAY_NAME_PREFIX.size() || !text.starts_with(DISPLAY_NAME_PREFIX)) {
    return {};
  }
  return text.substr(DISPLAY_NAME_PREFIX.size());
}

}  // namespace

TeamFit parse_team_fit(const Json& document) {
  TeamFit table;
  const Json* champions = field(document, "champions");
  if (champions == nullptr || !champions->is_object()) return table;
  for (const auto& [name, value] : champions->items()) {
    // Only the array's first element is read; any later elements are ignored.
    if (!value.is_array() || value.empty() || !value.front().is_number()) continue;
    table[name] = value.front().get<double>();
  }
  return table;
}

GameSample build_game_sample(double t, std::string_view my_team, const Json& players,
                             const Json& events, const TeamFit& team_fit) {
  GameSample sample;
  sample.t = t;

  if (players.is_array()) {
    for (const Json& player : players) {
      const Json* team = field(player, "team");
      // Anything other than exactly my team's text counts against my team, and so does a missing
      // team.
      const double sign =
          team != nullptr && team->is_string() && team->get_ref<const std::string&>() == my_team
              ? 1.0
              : -1.0;
      const Json* scores = field(player, "scores");
      const double kills =
          scores != nullptr && scores->is_object() ? number_or_zero(field(*scores, "kills")) : 0.0;
      const double level = number_or_zero(field(player, "level"));
      double rating = 0;
      if (!team_fit.empty()) {
        if (auto found = team_fit.find(champion_name(player)); found != team_fit.end()) {
          // A champion absent from the table contributes 0 here, not an even rating.
          rating = found->second - 0.5;
        }
      }
      sample.kills += kills * sign;
      sample.levels += level * sign;
      sample.strength += rating * sign;
    }
  }

  if (events.is_array()) {
    for (const Json& event : events) {
      const Json* kind = field(event, "EventName");
      if (kind == nullptr || !kind->is_string()) continue;
      const std::string& event_name = kind->get_ref<const std::string&>();
      if (event_name != "TurretKilled" && event_name != "InhibKilled") continue;
      // The destroyed structure's name sits under a key spelled the same as the event name.
      const Json* structure = field(event, event_name);
      if (structure == nullptr || !structure->is_string()) continue;
      const auto owner = structure_owner(structure->get_ref<const std::string&>());
      if (!owner) continue;
      // Losing one of my own structures counts -1. Example: with my_team "ORDER", a destroyed name
      // ending in _T1 gives -1 and one ending in _T2 gives +1.
      sample.towers += *owner == my_team ? -1.0 : 1.0;
    }
  }
  return sample;
}

double win_probability(const GameSample& sample) {
  const double m = sample.t / 60;
  const double features[8] = {
      1,
      sample.strength * 10,
      sample.kills / 5,
      sample.towers,
      sample.levels / 5,
      (m * (sample.kills / 5)) / 10,
      (m * sample.towers) / 10,
      (m * (sample.levels / 5)) / 10,
  };
  double f = 0;
  for (int i = 0; i < 8; ++i) f += features[i] * WIN_WEIGHTS[i];
  // Only the low side is clamped, so exp(-g) stays finite; a high f goes straight to WIN_CEILING,
  // the formula's value at 30. Example: an all-zero sample gives f = 0 and a chance of 0.5.
  const double g = f < -WIN_EXPONENT_LIMIT ? -WIN_EXPONENT_LIMIT : f;
  if (g > WIN_EXPONENT_LIMIT) return WIN_CEILING;
  return 1 / (1 + std::exp(-g));
}

std::optional<double> surrender_line(double minute) {
  if (minute < SURRENDER_LINE[0].minute) return std::nullopt;
  for (int j = 1; j < 5; ++j) {
    const LinePoint& from = SURRENDER_LINE[j - 1];
    const LinePoint& to = SURRENDER_LINE[j];
    // The line is linear between neighbouring points. Example: minute 9 lies between (8, 0.2) and
    // (10, 0.16) and gives 0.18, while minute 8 itself gives 0.2.
    if (minute <= to.minute) {
      return ((minute - from.minute) * (to.chance - from.chance)) / (to.minute - from.minute) +
             from.chance;
    }
  }
  // Past the last point the line stays flat at its final chance.
  return SURRENDER_LINE[4].chance;
}

}  // namespace tolvenar::review
