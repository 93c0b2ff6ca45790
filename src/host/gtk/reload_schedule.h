// When a window whose web process ended loads its page again.
#pragma once

#include <chrono>
#include <optional>

namespace tolvenar::host::gtk {

// The page comes back at once after its web process ends: a process the system ended under
// memory pressure, or that crashed once, costs the user nothing but the moment the page
// takes to load. A process that ends again soon after that (less than kSettled after the
// last load began) is taken for one that something keeps ending: each further load then
// waits twice as long as the one before, from kFirstWait up to kLongestWait, so a page whose
// process dies whenever it loads costs one process start a minute, never a loop, and is still
// tried for as long as the program runs. A page that stayed up kSettled starts afresh.
class ReloadSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFirstWait{1000};
  static constexpr std::chrono::milliseconds kLongestWait{60000};
  static constexpr std::chrono::milliseconds kSettled{60000};

  // The web process ended at `now`: how long to wait before the page is loaded again.
  std::chrono::milliseconds ended(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_load_;  // when the last load began (or is to begin)
  std::chrono::milliseconds wait_{0};           // the wait before it
};

}  // namespace tolvenar::host::gtk
