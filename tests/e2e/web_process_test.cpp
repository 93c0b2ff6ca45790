// The main window when the web engine's process for its page ends under the running
// program, as the system's memory killer ends the largest process: the page comes back by
// itself, shown or hidden in the tray, with nothing done by the user.
#include <signal.h>

#include "fakes/fake_site.h"
#include "fixture.h"
#include "processes.h"

namespace tolvenar::e2e {
namespace {

std::size_t gets_from_web_view(const std::vector<fakes::RecordedRequest>& requests,
                               const std::string& path) {
  std::size_t count = 0;
  for (const auto& request : requests) {
    const bool web_view =
        request.header("User-Agent").value_or("").find("AppleWebKit") != std::string::npos;
    count += request.method == "GET" && request.path() == path && web_view;
  }
  return count;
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
  const auto home = [&] { return gets_from_web_view(site.requests(), "/"); };
  // The site's page has been asked for, so every web process has started.
  ASSERT_TRUE(spin_until([&] { return home() > 0; })) << read(desktop->home() / "stderr.txt");

  // Shown, then hidden in the tray: each time the page is asked for again, and the window
  // stays as it was.
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "shown" : "in the tray");
    if (!shown) {
      desktop->request_close(window);
      ASSERT_TRUE(spin_until([&] { return !desktop->viewable(window); }));
    }
    const auto before = home();
    const auto processes = web_processes(pid);
    ASSERT_FALSE(processes.empty());
    for (pid_t process : processes) kill(process, SIGKILL);
    EXPECT_TRUE(spin_until([&] { return home() > before; }))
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
