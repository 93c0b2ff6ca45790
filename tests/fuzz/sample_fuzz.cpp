// Bytes → a Live Client Data document → game samples → chances and the review payload.
//
// The first byte picks my team; the rest is one JSON document read the way the loops read
// theirs: the player list is "allPlayers" (or the document itself when it is an array), the
// events "events"."Events" (or "Events"), the time "gameData"."gameTime" and the rating
// table the document's "champions".
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "net/json.h"
#include "review/review.h"
#include "review/win_model.h"

namespace {

using tolvenar::Json;

const Json& empty_list() {
  static const Json list = Json::array();
  return list;
}

const Json& list_at(const Json& document, std::string_view outer, std::string_view inner) {
  const Json* value = tolvenar::field(document, outer);
  if (value != nullptr && !inner.empty()) value = tolvenar::field(*value, inner);
  return value != nullptr ? *value : empty_list();
}

bool finite(const tolvenar::review::GameSample& s) {
  return std::isfinite(s.t) && std::isfinite(s.kills) && std::isfinite(s.towers) &&
         std::isfinite(s.levels) && std::isfinite(s.strength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace review = tolvenar::review;
  if (size == 0) return 0;
  static constexpr std::string_view teams[] = {"ORDER", "CHAOS", "", "order"};
  const std::string_view my_team = teams[data[0] % 4];

  const auto document =
      tolvenar::parse_json(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!document) return 0;

  const Json& players = document->is_array() ? *document : list_at(*document, "allPlayers", "");
  const Json* events = &list_at(*document, "events", "Events");
  if (!events->is_array()) events = &list_at(*document, "Events", "");
  const double t =
      tolvenar::number_field(list_at(*document, "gameData", ""), "gameTime").value_or(0.0);
  const review::TeamFit table = review::parse_team_fit(*document);

  std::vector<review::GameSample> samples;
  for (double at : {t, t + 15, t + 300}) {
    const review::GameSample sample =
        review::build_game_sample(at, my_team, players, *events, table);
    const double chance = review::win_probability(sample);
    // Sums of huge finite counts can still overflow into a NaN chance; any other chance
    // lies strictly between 0 and 1.
    if (!std::isnan(chance) && !(chance > 0 && chance < 1)) __builtin_trap();
    if (finite(sample) && std::isnan(chance) && std::abs(sample.t) < 1e6 &&
        std::abs(sample.kills) < 1e6 && std::abs(sample.levels) < 1e6 &&
        std::abs(sample.towers) < 1e6 && std::abs(sample.strength) < 1e6) {
      __builtin_trap();
    }
    const auto line = review::surrender_line(at / 60);
    if (line && std::isfinite(at) && !(*line >= 0.05 && *line <= 0.21)) __builtin_trap();
    samples.push_back(sample);
  }

  const auto payload = tolvenar::parse_json(review::build_review(samples, std::nullopt));
  if (!payload || payload->at("points").size() != samples.size()) __builtin_trap();
  return 0;
}
