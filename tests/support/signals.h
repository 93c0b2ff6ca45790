// Signals for the quit tests.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <string>

namespace tolvenar::test_support {

// Sends `signal` to the main thread of process `pid` (whose thread id is the process's own)
// rather than to the process as a whole. The program takes its quit signals on whichever
// thread the kernel picks, so this changes nothing for it; but under ThreadSanitizer a
// signal that lands on a thread parked in a condition wait (the web engine keeps such
// threads) is held until that thread wakes, which may be never. The main thread waits in the
// event loop, where the signal is taken at once.
inline int signal_main_thread(pid_t pid, int signal) { return ::tgkill(pid, pid, signal); }

// Whether process `pid` runs (an ended one that is not yet waited for does not) with
// `signal` in one of its signal masks of /proc: "SigCgt" (a handler of its own) or "SigIgn"
// (ignored).
inline bool in_signal_mask(pid_t pid, const std::string& mask, int signal) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("State:", 0) == 0 && line.find("zombie") != std::string::npos) return false;
    if (line.rfind(mask + ":", 0) == 0)
      return ((std::stoull(line.substr(mask.size() + 1), nullptr, 16) >> (signal - 1)) & 1) != 0;
  }
  return false;
}

// Whether a signal sent to a program's whole process surely reaches it, as a session manager
// sends one: not under ThreadSanitizer (see above).
#if defined(__SANITIZE_THREAD__)
inline constexpr bool PROCESS_SIGNALS_ARRIVE = false;
#else
inline constexpr bool PROCESS_SIGNALS_ARRIVE = true;
#endif

}  // namespace tolvenar::test_support
