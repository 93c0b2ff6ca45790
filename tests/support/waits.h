// How long a test waits for an event before it counts the event as missing.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tolvenar::test_support {

// A cut-off, never a delay: every wait ends as soon as its event comes, so a generous bound
// costs nothing when things go well. Five minutes holds under the sanitizer builds on a
// machine with more busy processes than twice its cores, where the program took up to a
// minute and a half to start under ThreadSanitizer and the web engine's processes many
// times their usual time.
inline constexpr std::chrono::seconds WAIT_BOUND{300};

// The same bound in milliseconds, for the calls that take a time-out as a number (poll, a
// call on the bus).
inline constexpr int WAIT_BOUND_MS =
    static_cast<int>(std::chrono::milliseconds(WAIT_BOUND).count());

// Checks `done` every few milliseconds until it holds or the time is up; false when it never
// held. For work on threads of a module's own, where there is no main loop to iterate.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = WAIT_BOUND) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tolvenar::test_support
