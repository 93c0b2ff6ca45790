// The post-game review: the chance to win over the game, up to three turning points (the
// largest swings of the chance within a minute and a half) and the time from which a
// surrender would have paid. Pure computation from the game's samples; showing it is the
// caller's business.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "review/win_model.h"

namespace tolvenar::review {

inline constexpr double REVIEW_MIN_TIME = 300;  // s: last sample needed for a review
inline constexpr double TURN_WINDOW = 90;       // s: longest span of a turning point
inline constexpr double TURN_MIN_SWING = 0.1;   // smallest change of chance for a turn
inline constexpr std::size_t MAX_TURNS = 3;
inline constexpr double SURRENDER_RUN = 60;  // s under the line before a surrender time

// One sample's game time and chance.
struct Point {
  double t;
  double chance;
};

// A pair of points whose chances differ by TURN_MIN_SWING or more within TURN_WINDOW.
struct TurnCandidate {
  double size;  // |chance of last - chance of first|
  std::size_t first;
  std::size_t last;
};

struct Turn {
  double from;    // t of the earlier point
  double to;      // t of the later point
  double before;  // chance at the earlier point
  double after;   // chance at the later point
  double kills;   // later sample's kills minus the earlier's
  double towers;  // later sample's towers minus the earlier's
};

struct Review {
  std::vector<Point> points;
  std::vector<Turn> turns;        // at most MAX_TURNS, ordered by `from`
  std::optional<double> ff_from;  // start of the first run under the line lasting SURRENDER_RUN
  std::optional<std::string> result;
};

// Every pair within TURN_WINDOW that swings by TURN_MIN_SWING or more, in generation order
// (by earlier index, then later index).
std::vector<TurnCandidate> turn_candidates(std::span<const Point> points);

// The largest non-overlapping candidates, at most MAX_TURNS, ordered by `from`.
// `samples` supplies the kill and tower differences and runs parallel to `points`.
std::vector<Turn> select_turns(std::span<const Point> points, std::span<const GameSample> samples,
                               std::vector<TurnCandidate> candidates);

// Game time at which the first run of points under the surrender line began, counting
// only a run that lasted SURRENDER_RUN; none when there is no such run.
std::optional<double> surrender_time(std::span<const Point> points);

// The review of samples whose chances are already known (`chances` parallel to `samples`).
Review review_from_chances(std::span<const GameSample> samples, std::span<const double> chances,
                           std::optional<std::string> result);

// The "window.showReview(" payload: compact JSON, keys in ascending byte order, numbers
// that are not finite written as null.
std::string review_json(const Review& review);

// Builds the review of a game from its samples (oldest first) and its result text, and
// returns the payload text. Whether a game gets a review at all (REVIEW_MIN_TIME) is the
// caller's decision.
std::string build_review(std::span<const GameSample> samples,
                         const std::optional<std::string>& result);

}  // namespace tolvenar::review
