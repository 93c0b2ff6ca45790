// The sharing loop: while sharing is on and the game client runs, notes the ids of games
// of the shared queues while they are played and, between games, checks the client's
// match history (at most every 90 s, or at every cycle while noted games are pending),
// uploads the anonymous records of games not handled before and remembers the handled ids
// in "sharing.json".
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/app.h"
#include "app/sharing_state.h"
#include "net/http.h"
#include "sharing/upload.h"

namespace tolvenar::sharing {

inline constexpr std::chrono::seconds SHARE_POLL_PERIOD{15};
inline constexpr std::chrono::seconds SHARE_CHECK_INTERVAL{90};
inline constexpr std::array<std::uint64_t, 2> SHARED_QUEUES = {2400, 2450};
inline constexpr unsigned MATCH_HISTORY_END = 20;
inline constexpr std::uint8_t PENDING_MAX_ATTEMPTS = 20;

// A game noted while it was in progress, waiting for its document.
struct PendingGame {
  std::uint64_t game_id = 0;  // never 0
  std::uint8_t attempts = 0;  // checks completed since it was noted

  bool operator==(const PendingGame&) const = default;
};

// What the loop remembers between cycles; owned by the loop's thread, lost at exit.
struct SharingLoop {
  std::vector<PendingGame> pending;  // insertion order, each id once
  std::optional<std::chrono::steady_clock::time_point> last_check;
};

// What a cycle needs from outside: the client search and the monotonic clock.
struct SharingServices {
  ClientSearch find_client = search_game_client;
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
};

// The match-history request's path.
std::string match_history_path();

// Appends handled ids to `sent` and keeps only its last SENT_LIMIT ids.
void append_sent(State& state, const std::vector<std::uint64_t>& ids);

// One cycle after the sleep: sharing off empties the pending list; no client ends the
// cycle; a game of a shared queue in progress is noted; between games a due check runs.
void sharing_cycle(const AppHandle& app, SharingLoop& loop, const SharingServices& services);

// Sleeps SHARE_POLL_PERIOD and runs a cycle, forever.
[[noreturn]] void run_sharing_loop(const AppHandle& app);

// Body of the sharing loop's thread.
[[noreturn]] void sharing_thread(AppHandle app);

}  // namespace tolvenar::sharing
