// Background threads: plain, detached, never joined.
#pragma once

#include <functional>

namespace tolvenar {

// Starts `body` on a new detached thread; stops the process with "failed to spawn thread"
// when the system cannot start one.
void spawn_thread(std::function<void()> body);

// Stops the process at once with `message` on the standard error stream.
[[noreturn]] void stop_process(const char* message);

}  // namespace tolvenar
