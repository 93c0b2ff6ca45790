// The overlay's managed state: one record for the whole process, behind a mutex held by
// the application handle. The loop, the hot key, the "take_augment" command, the end of a
// game and the companion loop all meet here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/json.h"
#include "review/win_model.h"

namespace tolvenar::overlay {

struct State {
  // This game's samples, oldest first.
  std::vector<review::GameSample> samples;
  // Augments the user marked as taken in this game, in marking order, no duplicates.
  std::vector<std::int64_t> taken;
  // The active player's name from "/activeplayername".
  std::optional<std::string> player;
  // The last "window.showBuild(" script.
  std::optional<std::string> build_script;
  // My player's "team" text ("ORDER", "CHAOS").
  std::optional<std::string> team;
  // The "Result" of the game's "GameEnd" event.
  std::optional<std::string> result;
  // The last "/data/overlay.json" document and when it was read.
  std::optional<std::pair<std::chrono::steady_clock::time_point, Json>> builds;
  // Last level read for my player; 0: none read yet.
  std::uint64_t level = 0;
  // Game time (s) until which the open augment pick lasts.
  double pick_until = 0;
  std::optional<review::TeamFit> team_fit;
  // Game time (s) at which the next sample is due.
  double next_sample = 0;
  bool active = false;   // the overlay is up for the current game
  bool wanted = false;   // the last automatic visibility decision
  bool shown = false;    // window "overlay" is shown
  bool picking = false;  // pick mode: the window takes clicks
  // The user's hot-key choice of visibility, valid until the automatic decision changes.
  std::optional<bool> forced;
  // The game has reported its end (a "GameEnd" event was seen) in this session.
  bool ended = false;
  // When the game's service last answered in this session (activation counts).
  std::chrono::steady_clock::time_point heard{};
};

}  // namespace tolvenar::overlay
