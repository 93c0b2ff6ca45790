// Starts a private X server (Xvfb) and a private session bus for the desktop-service
// tests, points the XDG folders at a temporary folder, then runs the tests.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvenar::host::gtk::testing {
namespace {

std::filesystem::path g_scratch;

// Xvfb on a free display number of its own choosing (-displayfd), so runs never collide.
GPid start_xvfb() {
  const char* argv[] = {"Xvfb",        "-displayfd", "1",   "-screen", "0",
                        "1280x800x24", "-nolisten",  "tcp", nullptr};
  GPid pid = 0;
  int out = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(
          nullptr, const_cast<char**>(argv), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
          nullptr, &pid, nullptr, &out, nullptr, &error)) {
    std::fprintf(stderr, "cannot start Xvfb: %s\n", error->message);
    std::exit(1);
  }
  std::string number;
  pollfd fd{out, POLLIN, 0};
  char c = 0;
  while (poll(&fd, 1, tolvenar::test_support::WAIT_BOUND_MS) > 0 && read(out, &c, 1) == 1 &&
         c != '\n')
    number += c;
  close(out);
  if (number.empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    kill(pid, SIGTERM);
    std::exit(1);
  }
  g_setenv("DISPLAY", (":" + number).c_str(), TRUE);
  return pid;
}

}  // namespace

const std::filesystem::path& scratch_dir() { return g_scratch; }

}  // namespace tolvenar::host::gtk::testing

int main(int argc, char** argv) {
  namespace t = tolvenar::host::gtk::testing;
  ::testing::InitGoogleTest(&argc, argv);

  const tolvenar::test_support::TempDir scratch("tolvenar-services");
  t::g_scratch = scratch.path();
  for (const char* sub : {"config", "data", "cache"})
    std::filesystem::create_directories(t::g_scratch / sub);
  g_setenv("XDG_CONFIG_HOME", (t::g_scratch / "config").c_str(), TRUE);
  g_setenv("XDG_DATA_HOME", (t::g_scratch / "data").c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (t::g_scratch / "cache").c_str(), TRUE);
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  g_setenv("GIO_USE_VFS", "local", TRUE);
  t::install_url_handler();

  // The bus first: GTestDBus clears DISPLAY when it starts.
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  const GPid xvfb = t::start_xvfb();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the X display\n");
    kill(xvfb, SIGTERM);
    return 1;
  }

  const int result = RUN_ALL_TESTS();

  g_test_dbus_down(bus);
  g_object_unref(bus);
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  return result;
}
