/*
 * Turns a game's samples into its review: each sample gets a chance from the win model, the
 * chances become time-stamped points, and those points yield the turning points and the surrender
 * time before everything is written as compact JSON. `build_review` drives the whole chain, and
 * `review_from_chances` runs the same chain for chances already computed. Turn selection needs the
 * points in time order and `samples` index-aligned with them, and `review_from_chances` gets this
 * by building both from the same indices.
 */
#include "review/review.h"

#include <algorithm>
#include <cmath>

namespace tolvenar::review {
namespace {

// Infinite or NaN values become JSON null, so the payload stays valid JSON.
Json number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

}  // namespace

std::vector<TurnCandidate> turn_candidates(std::span<const Point> points) {
  std::vector<TurnCandidate> candidates;
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t k = i + 1; k < points.size(); ++k) {
      // The points are in time order, so once one pair is wider than TURN_WINDOW every later k is
      // too. Example: points at 0 s, 30 s and 120 s with chances 0.5, 0.65 and 0.7 give one
      // candidate (0, 1) of size 0.15; (0, 2) stops the inner loop, and (1, 2) swings only 0.05.
      if (points[k].t - points[i].t > TURN_WINDOW) break;
      const double size = std::abs(points[k].chance - points[i].chance);
      if (size >= TURN_MIN_SWING) candidates.push_back({size, i, k});
    }
  }
  return candidates;
}

std::vector<Turn> select_turns(std::span<const Point> points, std::span<const GameSample> samples,
                               std::vector<TurnCandidate> candidates) {
  // Sizes are never NaN (a NaN swing fails the threshold), so this is a strict weak order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const TurnCandidate& a, const TurnCandidate& b) { return a.size > b.size; });
  std::vector<Turn> turns;
  for (const TurnCandidate& candidate : candidates) {
    // This is a greedy choice: the largest swings are tried first, and through the stable sort
    // equal sizes keep their generation order.
    if (turns.size() >= MAX_TURNS) break;
    const double from = points[candidate.first].t;
    const double to = points[candidate.last].t;
    const bool overlaps = std::any_of(turns.begin(), turns.end(), [&](const Turn& accepted) {
      // The comparisons are strict, so a turn that ends exactly where an accepted one starts does
      // not overlap and is kept.
      return from < accepted.to && to > accepted.from;
    });
    if (overlaps) continue;
    const GameSample& earlier = samples[candidate.first];
    const GameSample& later = samples[candidate.last];
    turns.push_back({from, to, points[candidate.first].chance, points[candidate.last].chance,
                     later.kills - earlier.kills, later.towers - earlier.towers});
  }
  // Turns are accepted in size order and sorted again here by start time.
  std::stable_sort(turns.begin(), turns.end(),
                   [](const Turn& a, const Turn& b) { return a.from < b.from; });
  return turns;
}

std::optional<double> surrender_time(std::span<const Point> points) {
  bool previous_under = false;
  double run_start = 0;
  for (const Point& point : points) {
    const std::optional<double> line = surrender_line(point.t / 60);
    const bool under = line.has_value() && point.chance < *line;
    if (under) {
      // Any point not under the line resets the run, and so does each point before minute 8, where
      // the line is absent. Example: points every 30 s under the line from 600 s set run_start to
      // 600, and the point at 660 s returns 600.
      if (!previous_under) run_start = point.t;
      if (point.t - run_start >= SURRENDER_RUN) return run_start;
    }
    previous_under = under;
  }
  return std::nullopt;
}

Review review_from_chances(std::span<const GameSample> samples, std::span<const double> chances,
                           std::optional<std::string> result) {
  Review review;
  // Samples or chances beyond the shorter of the two spans are dropped.
  const std::size_t n = std::min(samples.size(), chances.size());
  review.points.reserve(n);
  for (std::size_t i = 0; i < n; ++i) review.points.push_back({samples[i].t, chances[i]});
  review.turns = select_turns(review.points, samples, turn_candidates(review.points));
  review.ff_from = surrender_time(review.points);
  review.result = std::move(result);
  return review;
}

std::string review_json(const Review& review) {
  Json points = Json::array();
  for (const Point& point : review.points) {
    points.push_back(Json::array({number(point.t), number(point.chance)}));
  }
  Json turns = Json::array();
  for (const Turn& turn : review.turns) {
    turns.push_back(Json{{"after", number(turn.after)},
                         {"before", number(turn.before)},
                         {"from", number(turn.from)},
                         {"kills", number(turn.kills)},
                         {"to", number(turn.to)},
                         {"towers", number(turn.towers)}});
  }
  Json payload = Json::object();
  payload["ffFrom"] = review.ff_from ? number(*review.ff_from) : Json(nullptr);
  payload["points"] = std::move(points);
  payload["result"] = review.result ? Json(*review.result) : Json(nullptr);
  payload["turns"] = std::move(turns);
  return to_compact(payload);
}

std::string build_review(std::span<const GameSample> samples,
                         const std::optional<std::string>& result) {
  std::vector<double> chances;
  chances.reserve(samples.size());
  for (const GameSample& sample : samples) chances.push_back(win_probability(sample));
  return review_json(review_from_chances(samples, chances, result));
}

}  // namespace tolvenar::review
