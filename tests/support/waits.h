// How long a test waits for an event before it counts the event as missing.
#pragma once

#include <chrono>

namespace tolvenar::test_support {

// A cut-off, never a delay: every wait ends as soon as its event comes, so a generous bound
// costs nothing when things go well. Two minutes holds under the sanitizer builds on a
// machine with twice as many busy processes as cores, where a program (and the web engine's
// processes) may take many times its usual time.
inline constexpr std::chrono::seconds WAIT_BOUND{120};

}  // namespace tolvenar::test_support
