/*
 * Checks the review built from a game's samples. turn_candidates pairs points that are close in
 * time and whose chance swings far enough. review_from_chances keeps up to three non-overlapping
 * turns and finds the first lasting run under the surrender line. review_json writes the result
 * with sorted keys, and with null for any number that is not finite. build_review runs the whole
 * path from GameSample through win_probability to JSON text, and the helpers here lay samples at
 * chosen times so that each turn's kill and tower differences show which sample indices it spans.
 */
#include "review/review.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tolvenar::review {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Samples at the given times whose kills count up by one per sample and whose towers go up
// by one every fourth sample, so a turn's differences show which samples it joined.
std::vector<GameSample> samples_at(const std::vector<double>& times) {
  std::vector<GameSample> samples;
  for (std::size_t i = 0; i < times.size(); ++i) {
    // Fields are time, kills, towers, levels and strength; i / 4 is integer division, so indices
    // 0–3 give 0 towers, 4–7 give 1 and 8–11 give 2.
    samples.push_back({times[i], double(i), double(i / 4), 0, 0});
  }
  return samples;
}

// Evenly spaced times: a start of 480 and a count of 12 give 480, 495, … 645.
std::vector<double> every_15s_from(double start, std::size_t count) {
  std::vector<double> times;
  for (std::size_t i = 0; i < count; ++i) times.push_back(start + 15.0 * double(i));
  return times;
}

// Only the span of a turn, so expectations can ignore its chances and differences.
struct TurnSpan {
  double from, to;
  friend bool operator==(const TurnSpan&, const TurnSpan&) = default;
};

std::vector<TurnSpan> spans(const Review& review) {
  std::vector<TurnSpan> out;
  for (const Turn& turn : review.turns) out.push_back({turn.from, turn.to});
  return out;
}

// No result is passed, so reviews built here write a null result.
Review review_of(const std::vector<double>& times, const std::vector<double>& chances) {
  return review_from_chances(samples_at(times), chances, std::nullopt);
}

// The worked game: points 15 s apart from 480 s.
TEST(Review, WorkedExample) {
  const std::vector<double> chances = {0.30, 0.22, 0.18, 0.15, 0.17, 0.12,
                                       0.14, 0.25, 0.31, 0.45, 0.40, 0.20};
  const std::vector<GameSample> samples = samples_at(every_15s_from(480, 12));
  std::vector<Point> points;
  for (std::size_t i = 0; i < samples.size(); ++i) points.push_back({samples[i].t, chances[i]});
  EXPECT_EQ(turn_candidates(points).size(), 27u);

  const Review review = review_from_chances(samples, chances, "Win");
  // Traced: 480→555 drops from 0.30 to 0.12 (0.18), 555→615 rises to 0.45 (0.33) and 615→645 falls
  // to 0.20 (0.25); they only touch one another, so all three stay, listed by time.
  EXPECT_EQ(spans(review), (std::vector<TurnSpan>{{480, 555}, {555, 615}, {615, 645}}));
  // At 510 s (minute 8.5) the line is 0.19 and the chance 0.18 is under it, and it stays under
  // through 570 s (0.14 against 0.17), a 60 s run; at 495 s the chance 0.22 was over its 0.195
  // line.
  EXPECT_EQ(review.ff_from, 510);

  // Kills and towers are differences between a turn's end and start samples: the first turn runs
  // from index 0 to 5, giving kills 5 and towers 5/4 − 0 = 1, and the last runs from 9 to 11,
  // giving kills 2 and towers 0. Keys come out in alphabetical order, and whole numbers keep a
  // trailing .0.
  EXPECT_EQ(review_json(review),
            R"({"ffFrom":510.0,"points":[[480.0,0.3],[495.0,0.22],[510.0,0.18],[525.0,0.15],)"
            R"([540.0,0.17],[555.0,0.12],[570.0,0.14],[585.0,0.25],[600.0,0.31],[615.0,0.45],)"
            R"([630.0,0.4],[645.0,0.2]],"result":"Win","turns":[)"
            R"({"after":0.12,"before":0.3,"from":480.0,"kills":5.0,"to":555.0,"towers":1.0},)"
            R"({"after":0.45,"before":0.12,"from":555.0,"kills":4.0,"to":615.0,"towers":1.0},)"
            R"({"after":0.2,"before":0.45,"from":615.0,"kills":2.0,"to":645.0,"towers":0.0}]})");
}

TEST(Review, CandidatesWithinTheWindowAndSwing) {
  // Points are taken in the order given, which need not be sorted by time.
  const struct {
    const char* name;
    std::vector<double> times, chances;
    std::size_t candidates;
  } cases[] = {
      {"exactly 90 s apart", {0, 90}, {0.5, 0.9}, 1},
      {"90.5 s apart", {0, 90.5}, {0.5, 0.9}, 0},
      // The scan from a point stops at the first point beyond the window.
      {"scan stops at the first far point", {0, 100, 50}, {0.5, 0.5, 0.9}, 1},
      {"swing of exactly 0.1", {0, 15}, {0.1, 0.2}, 1},
      {"0.5 to 0.6 falls just short", {0, 15}, {0.5, 0.6}, 0},
      {"downward swing", {0, 15}, {0.9, 0.2}, 1},
      {"NaN chance never swings", {0, 15, 30}, {0.2, kNaN, 0.2}, 0},
  };
  for (const auto& c : cases) {
    std::vector<Point> points;
    for (std::size_t i = 0; i < c.times.size(); ++i) points.push_back({c.times[i], c.chances[i]});
    EXPECT_EQ(turn_candidates(points).size(), c.candidates) << c.name;
  }
  // The one candidate of the stopped scan is the late pair, not the first point's.
  const std::vector<Point> stopped = {{0, 0.5}, {100, 0.5}, {50, 0.9}};
  const auto candidates = turn_candidates(stopped);
  ASSERT_EQ(candidates.size(), 1u);
  // first and last are indices into the list: the scan from index 0 stops at the 100 s point and
  // never pairs with 50 s, while the scan from index 1 reaches index 2.
  EXPECT_EQ(candidates[0].first, 1u);
  EXPECT_EQ(candidates[0].last, 2u);
}

TEST(Review, TurnSelection) {
  const struct {
    const char* name;
    std::vector<double> times, chances;
    std::vector<TurnSpan> turns;
  } cases[] = {
      // (0,2) and (1,3) both swing by 0.5; the one generated first wins, then (2,3)
      // only touches it.
      {"equal sizes keep generation order",
       {0, 45, 60, 105},
       {0.25, 0.5, 0.75, 1.0},
       {{0, 60}, {60, 105}}},
      {"touching turns both count", {0, 30, 60}, {0.5, 0.9, 0.5}, {{0, 30}, {30, 60}}},
      // 30→120 reaches 15 s back into the larger 0→45 and is skipped.
      {"reaching in by any amount is skipped", {0, 30, 45, 120}, {0.2, 0.6, 0.9, 0.85}, {{0, 45}}},
      // Four separate swings of 0.2, 0.5, 0.3 and 0.4: the three largest, earliest first.
      {"at most three, by time",
       {0, 30, 200, 230, 400, 430, 600, 630},
       {0.5, 0.7, 0.5, 1.0, 0.5, 0.8, 0.5, 0.9},
       {{200, 230}, {400, 430}, {600, 630}}},
      {"no swing", {300, 315, 330}, {0.5, 0.55, 0.5}, {}},
  };
  for (const auto& c : cases) {
    // Turns are compared only by their from and to times.
    EXPECT_EQ(spans(review_of(c.times, c.chances)), c.turns) << c.name;
  }
}

TEST(Review, SurrenderTime) {
  const std::vector<double> times = every_15s_from(480, 12);  // 480 … 645
  // under sits below every value the line takes from minute 8 on, and over sits above all of them.
  const double under = 0.01, over = 0.9;
  // A run is reported from its first point under the line; in these cases 60 s under is enough and
  // 45 s is not.
  const struct {
    const char* name;
    std::vector<double> times, chances;
    std::optional<double> ff_from;
  } cases[] = {
      {"under from 510 to 570",
       times,
       {over, over, under, under, under, under, under, over, over, over, over, over},
       510},
      {"run broken at 570, under again from 585",
       times,
       {over, over, under, under, under, under, over, under, under, under, under, under},
       585},
      {"a run of 45 s is not enough",
       times,
       {over, over, under, under, under, under, over, over, under, under, under, over},
       std::nullopt},
      // The line is absent before minute 8: a run there never starts.
      {"under only before minute 8",
       {400, 420, 450, 479},
       {under, under, under, under},
       std::nullopt},
      {"one point over restarts the run",
       {420, 480, 500, 540},
       {under, under, over, under},
       std::nullopt},
      {"run from exactly minute 8", {420, 480, 540}, {under, under, under}, 480},
      // Strictly under: a chance equal to the line does not count.
      {"equal to the line", {480, 540}, {0.2, 0.18}, std::nullopt},
      {"NaN chance is never under", {480, 510, 540}, {under, kNaN, under}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(review_of(c.times, c.chances).ff_from, c.ff_from) << c.name;
  }
}

TEST(Review, NoSamplesAndOneSample) {
  // With no samples every field is empty or null.
  EXPECT_EQ(build_review({}, std::nullopt),
            R"({"ffFrom":null,"points":[],"result":null,"turns":[]})");
  const std::vector<GameSample> one = {{300, 0, 0, 0, 0}};
  // A lone all-zero sample has a chance of exactly 0.5 and gives neither a turn nor a surrender
  // time.
  EXPECT_EQ(build_review(one, "Lose"),
            R"({"ffFrom":null,"points":[[300.0,0.5]],"result":"Lose","turns":[]})");
}

// From samples through the model to the payload.
TEST(Review, BuildsFromSamples) {
  // The 700, 730 and 760 s samples make a 60 s run under the line, so ffFrom is 700. The 600→700
  // drop lies 100 s apart, beyond the 90 s window, which leaves 540→600 as the only turn.
  const std::vector<GameSample> samples = {
      {540, 0, 0, 0, 0},          // 0.5
      {600, 5, 1, 5, 0.1},        // ≈ 0.8073683
      {700, -10, -2, -10, -0.2},  // far under the line
      {730, -10, -2, -10, -0.2}, {760, -10, -2, -10, -0.2},
  };
  const auto payload = parse_json(build_review(samples, std::nullopt));
  ASSERT_TRUE(payload);
  const Json& points = payload->at("points");
  ASSERT_EQ(points.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(points[i][0].get<double>(), samples[i].t);
    // Each point's chance is exactly win_probability of its sample.
    EXPECT_EQ(points[i][1].get<double>(), win_probability(samples[i]));
  }
  EXPECT_EQ(points[0][1].get<double>(), 0.5);
  EXPECT_NEAR(points[1][1].get<double>(), 0.8073683, 5e-8);

  const Json& turns = payload->at("turns");
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].at("from"), 540.0);
  EXPECT_EQ(turns[0].at("to"), 600.0);
  EXPECT_EQ(turns[0].at("before"), 0.5);
  EXPECT_NEAR(turns[0].at("after").get<double>(), 0.8073683, 5e-8);
  EXPECT_EQ(turns[0].at("kills"), 5.0);
  EXPECT_EQ(turns[0].at("towers"), 1.0);
  EXPECT_EQ(payload->at("ffFrom"), 700.0);
  EXPECT_TRUE(payload->at("result").is_null());
}

TEST(Review, NumbersThatAreNotFiniteAreWrittenAsNull) {
  // A NaN time, infinite counts and a NaN chance exercise the writer, not the model.
  const std::vector<GameSample> samples = {{kNaN, 0, 0, 0, 0}, {15, kInf, -kInf, 0, 0}};
  const std::vector<double> chances = {0.2, kNaN};
  Review review = review_from_chances(samples, chances, std::nullopt);
  // A hand-made turn with infinite kills and towers, which no computed swing would give.
  review.turns.push_back({0, 15, 0.2, 0.9, kInf, -kInf});
  review.ff_from = kNaN;
  EXPECT_EQ(review_json(review),
            R"({"ffFrom":null,"points":[[null,0.2],[15.0,null]],"result":null,"turns":[)"
            R"({"after":0.9,"before":0.2,"from":0.0,"kills":null,"to":15.0,"towers":null}]})");

  // Through the model: an infinite count gives chances that are not finite, and no turn.
  const std::vector<GameSample> wild = {{600, 0, 0, 0, 0}, {615, kInf, 0, -kInf, 0}};
  const auto payload = parse_json(build_review(wild, "Win"));
  ASSERT_TRUE(payload);
  EXPECT_TRUE(payload->at("points")[1][1].is_null());
  EXPECT_TRUE(payload->at("turns").empty());
}

}  // namespace
}  // namespace tolvenar::review
