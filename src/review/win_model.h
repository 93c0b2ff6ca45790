// Game samples and the win model.
//
// A `GameSample` condenses one moment of a live game into the differences between my team
// and the other; `win_probability` turns it into the chance that my team wins, and
// `surrender_line` gives, for a game minute, the chance below which a surrender pays.
// Every function here is pure: no state, no I/O, no locks, no failures, safe on any thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "net/json.h"

namespace tolvenar::review {

// One moment of a game. Positive values favour my team.
struct GameSample {
  double t = 0;         // game time, seconds
  double kills = 0;     // my team's kills minus the others'
  double towers = 0;    // enemy turrets and inhibitors destroyed minus my team's
  double levels = 0;    // my team's champion levels minus the others'
  double strength = 0;  // sum of (rating - 0.5), my team positive, the others negative

  friend bool operator==(const GameSample&, const GameSample&) = default;
};

// Champion name (byte for byte, case-sensitive) to rating, a win rate where 0.5 is even.
// An empty table is valid: every lookup misses.
using TeamFit = std::map<std::string, double, std::less<>>;

// Prefix of "rawChampionName" in front of the champion name.
inline constexpr std::string_view DISPLAY_NAME_PREFIX = "game_character_displayname_";

// Weights of the eight features of `win_probability`, in feature order.
inline constexpr double WIN_WEIGHTS[8] = {0.0, 0.32, 0.184, 0.465, 0.254, -0.056, -0.019, 0.285};
inline constexpr double WIN_EXPONENT_LIMIT = 30;
// 1 / (1 + e^-30) in double precision.
inline constexpr double WIN_CEILING = 0.9999999999999065;

struct LinePoint {
  double minute;
  double chance;
};
inline constexpr LinePoint SURRENDER_LINE[5] = {
    {8, 0.2}, {10, 0.16}, {12, 0.12}, {14, 0.09}, {16, 0.055}};

// Reads the site's "team-fit.json" document: every entry of the object under "champions"
// whose value is an array starting with a number. Anything else gives or skips to empty.
TeamFit parse_team_fit(const Json& document);

// Builds the sample at game time `t` for the player whose team text is `my_team`.
// `players` is the Live Client Data player list and `events` its event list (the whole list
// so far); a value that is not an array counts as an empty list.
GameSample build_game_sample(double t, std::string_view my_team, const Json& players,
                             const Json& events, const TeamFit& team_fit);

// The chance that my team wins, strictly between 0 and 1 for a finite sample.
double win_probability(const GameSample& sample);

// The surrender line at a game minute (callers pass t / 60); none before minute 8.
std::optional<double> surrender_line(double minute);

}  // namespace tolvenar::review
