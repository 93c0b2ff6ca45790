/*
 * Starts detached threads. If the system cannot start one, stop_process writes the message and a
 * newline to stderr, then aborts.
 */
#include "main/threads.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace tolvenar {

void stop_process(const char* message) {
  std::fputs(message, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

void spawn_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    stop_process("failed to spawn thread");
  }
}

}  // namespace tolvenar
