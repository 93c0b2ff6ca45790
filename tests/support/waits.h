// How long a test waits for an event before it counts the event as missing.
#pragma once

#include <chrono>

namespace tolvenar::test_support {

// A cut-off, never a delay: every wait ends as soon as its event comes, so a generous bound
// costs nothing when things go well. Five minutes holds under the sanitizer builds on a
// machine with more busy processes than twice its cores, where the program took up to a
// minute and a half to start under ThreadSanitizer and the web engine's processes many
// times their usual time.
inline constexpr std::chrono::seconds WAIT_BOUND{300};

}  // namespace tolvenar::test_support
