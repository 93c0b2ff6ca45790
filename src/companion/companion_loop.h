// The companion loop: follows the game client while it runs and feeds the companion window
// for Mayhem games (game mode "KIWI"): the player's choices during champion select, a live
// view of the game while it runs (with the win chance and surrender advice when the site
// allows it for the signed-in account) and a short note when the game is over.
//
// The loop is `companion_cycle` (one pass, returning how long to sleep) and a driver that
// sleeps; everything a cycle reaches outside the process can be replaced for tests.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/live_data.h"
#include "net/http.h"
#include "review/win_model.h"

namespace tolvenar::companion {

using namespace std::chrono_literals;

// Sleep after every cycle that had a client.
inline constexpr std::chrono::seconds COMPANION_POLL_PERIOD = 3s;
// Sleep when the companion is off, no client is found, or the client stops answering.
inline constexpr std::chrono::seconds COMPANION_IDLE_PERIOD = 15s;
// Game time (s) between two game views.
inline constexpr double GAME_VIEW_SPACING = 5;
// Game time (s) between two points of the win-chance history.
inline constexpr double HISTORY_SPACING = 15;
// Game time (s) under the surrender line after which the surrender hint shows.
inline constexpr double SURRENDER_HINT_TIME = 60;
// Wall time after which the team-fit table is fetched again.
inline constexpr std::chrono::seconds TEAM_FIT_MAX_AGE = 3600s;

using Clock = std::chrono::steady_clock;

// The loop's own data and the services it reaches; the defaults are the real ones.
struct CompanionLoop {
  // The client search.
  std::function<std::optional<GameClient>()> discover;
  // The Live Client Data service and the one local agent the loop reads it with.
  overlay::LiveAgent live;
  // The monotonic clock that ages the team-fit table.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

  // The current client, kept until a game-flow request fails.
  std::optional<GameClient> client;
  review::TeamFit team_fit;
  std::optional<Clock::time_point> team_fit_fetched;
};

// A loop with the real client search.
CompanionLoop make_companion_loop();

// One cycle; returns the time to sleep before the next.
std::chrono::seconds companion_cycle(const AppHandle& app, CompanionLoop& loop);

// Asks the site whether live analysis is available for the signed-in account: none when the
// client gives no region, a region without a platform or no token, or the site gives no JSON
// answer; otherwise the answer's "available" when it is a bool, else false.
std::optional<bool> ask_availability(const GameClient& client);

// Runs the cycles forever, with no wait before the first.
[[noreturn]] void run_companion_loop(const AppHandle& app);

// The body of the companion thread.
[[noreturn]] void companion_thread(AppHandle app);

}  // namespace tolvenar::companion
