#include "host/gtk/quit_signals.h"

#include <pthread.h>

#include <thread>

namespace tolvenar::host::gtk {

namespace {

sigset_t quit_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kQuitSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

void take_quit_signals_on_their_own_thread() {
  const sigset_t quit = quit_set();
  pthread_sigmask(SIG_BLOCK, &quit, nullptr);
  std::thread([] {
    pthread_setname_np(pthread_self(), "quit-signals");
    // Blocked here too, but for the moments this thread waits: a signal is then taken on
    // no other thread, and its action runs here, where nothing else is going on.
    sigset_t waiting;
    pthread_sigmask(SIG_BLOCK, nullptr, &waiting);
    for (int signal : kQuitSignals) sigdelset(&waiting, signal);
    for (;;) sigsuspend(&waiting);
  }).detach();
}

}  // namespace tolvenar::host::gtk
