// Signals for the quit tests.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace tolvenar::test_support {

// Whether process `pid` runs (an ended one that is not yet waited for does not) with
// `signal` in one of its signal sets of /proc: "SigCgt" (a handler of its own), "SigIgn"
// (ignored) or "ShdPnd" (sent to the process and not yet taken).
inline bool in_signal_mask(pid_t pid, const std::string& mask, int signal) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("State:", 0) == 0 && line.find("zombie") != std::string::npos) return false;
    if (line.rfind(mask + ":", 0) == 0)
      return ((std::stoull(line.substr(mask.size() + 1), nullptr, 16) >> (signal - 1)) & 1) != 0;
  }
  return false;
}

}  // namespace tolvenar::test_support
