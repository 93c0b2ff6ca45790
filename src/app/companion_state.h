// The companion's managed state: one record for the whole process, behind a mutex held by
// the application handle; shared by the companion loop, the companion window's hooks and
// the end of a game.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvenar::companion {

struct State {
  // The last game-flow phase the loop has seen.
  std::string phase;
  // The last script shown in the companion window; its page-load hook replays it.
  std::optional<std::string> pending_script;
  // The user closed the companion window: no pick or game view until cleared.
  bool closed = false;
  // The site's answer whether live analysis is available; none until it has answered.
  std::optional<bool> available;
  // Game time (s) of the last live update that passed the spacing test.
  double last_time = 0;
  // (game time, win chance), at most one point per spacing.
  std::vector<std::pair<double, double>> history;
  // Start (game time, s) of the current unbroken run under the surrender line.
  std::optional<double> ff_since;
};

}  // namespace tolvenar::companion
