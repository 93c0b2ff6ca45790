// A process that does nothing until it is killed, whatever its arguments: end-to-end tests
// start it under the game client's UI program name, so that its command line is what the
// program finds when it looks for the client among the running processes. It ends with the
// test that started it.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

int main() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return 0;  // the test ended before the line above
  for (;;) pause();
}
