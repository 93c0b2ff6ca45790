// Agents that wait for their answers as long as a test waits for an event.
#pragma once

#include <chrono>

#include "net/http.h"
#include "support/waits.h"

namespace tolvenar::test_support {

// For as long as it lives, no request gives up on its answer before `least`, then the least
// time-out is what it was. By default the test bound: for tests of other things than the
// agents' time-outs, whose fake services a busy machine may slow down past them (the local
// agent gives up after 2 s).
class ScopedLeastTimeout {
 public:
  explicit ScopedLeastTimeout(std::chrono::milliseconds least = WAIT_BOUND)
      : previous_(set_least_timeout(least)) {}
  ~ScopedLeastTimeout() { set_least_timeout(previous_); }
  ScopedLeastTimeout(const ScopedLeastTimeout&) = delete;
  ScopedLeastTimeout& operator=(const ScopedLeastTimeout&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

}  // namespace tolvenar::test_support
