// The main window when the web engine's process for its page ends under the running
// program, as the system's memory killer ends the largest process: the page comes back by
// itself, shown or hidden in the tray, with nothing done by the user.
#include <signal.h>
#include <sys/stat.h>

#include "app/store.h"
#include "fakes/fake_site.h"
#include "fixture.h"
#include "support/processes.h"

namespace tolvenar::e2e {
namespace {

// The settings file's inode: every write of it is a new file, renamed over the old one.
ino_t inode_of(const std::filesystem::path& file) {
  struct stat status {};
  return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST_F(EndToEnd, MainLoadsItsPageAgainWhenItsWebProcessEnds) {
  fakes::FakeSite site;
  site.set_document("/data/app-status.json", R"({"livePatch":"25.1","pbeBuild":"25.2.1"})");
  site.set_document("/", "<!doctype html><title>Home</title>", "text/html; charset=utf-8");
  desktop->use_site(site.origin(), site.cert_file());
  // Consent was asked before: main is the one window, so no other page's process is being
  // started when the processes are killed (the engine takes a process killed while it starts
  // it for a fatal error).
  std::filesystem::create_directories(desktop->config_dir());
  test_support::write_file(desktop->config_dir() / "sharing.json",
                           R"({"asked":true,"enabled":false,"sent":[]})");
  const pid_t pid = desktop->launch();
  const unsigned long window = shown_main(pid);
  ASSERT_NE(window, 0u);
  // The site's page has loaded, so every web process has started, and the patch check at
  // the start is over: from now on only a finished load of a site page writes the settings
  // file (its last page, even when it stays the same).
  const auto state = desktop->config_dir() / "state.json";
  ASSERT_TRUE(spin_until([&] {
    const auto saved = parse_saved(read(state));
    return saved && saved->lastPath == "/" && saved->livePatch == "25.1";
  })) << read(desktop->home() / "stderr.txt");

  // Shown, then hidden in the tray: each time the page loads again (from the engine's cache
  // or from the site), and the window stays as it was.
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "in the tray");
    if (!shown) {
      desktop->request_close(window);
      ASSERT_TRUE(spin_until([&] { return !desktop->viewable(window); }));
      // The first close to the tray writes that its hint was given.
      ASSERT_TRUE(spin_until([&] {
        const auto saved = parse_saved(read(state));
        return saved && saved->trayHintShown;
      }));
    }
    const auto before = inode_of(state);
    const auto processes = test_support::web_processes(pid);
    ASSERT_FALSE(processes.empty());
    for (pid_t process : processes) kill(process, SIGKILL);
    EXPECT_TRUE(spin_until([&] { return inode_of(state) != before; }))
        << read(desktop->home() / "stderr.txt");
    EXPECT_EQ(desktop->viewable(window), shown);
  }
  EXPECT_FALSE(desktop->wait_exit(pid, std::chrono::milliseconds(0)).has_value());
  const std::string errors = read(desktop->home() / "stderr.txt");
  EXPECT_NE(errors.find("the web process of window \"main\" ended: it crashed"), std::string::npos)
      << errors;
}

}  // namespace
}  // namespace tolvenar::e2e
