// The one web process the windows share, with WebKit drawing the way it does for the
// program's users (its compositing mode as the toolkit chooses it; the other host tests turn
// it off). A web process that goes takes every window's page with it, and nothing on the
// screen says so: the pages stop answering and are never drawn again.
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include "fixture.h"
#include "support/processes.h"

namespace tolvenar::host::test {
namespace {

class SharedWebProcessTest : public HostTest {
 protected:
  void SetUp() override {
    start_display_and_gtk(/*toolkit_drawing=*/true);
    HostTest::SetUp();
  }

  // Records the labels of the windows whose web process ended.
  void watch(const std::string& label) {
    struct Watch {
      std::vector<std::string>* ended;
      std::string label;
    };
    g_signal_connect_data(
        host->web_view_of(label), "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
          auto* w = static_cast<Watch*>(data);
          w->ended->push_back(w->label);
        }),
        new Watch{&ended, label},
        [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, G_CONNECT_DEFAULT);
  }

  std::vector<std::string> ended;
};

// The windows of a game, made as the program makes them: the main window on its page, the
// companion, and the overlay (transparent, so drawn through an RGBA visual, undecorated,
// kept above the others, never focused, created hidden, then shown and made click-through).
// Once the overlay is up and has drawn its page, every window's page still runs.
TEST_F(SharedWebProcessTest, RunsEveryPageOnceTheOverlayIsUp) {
  pages["/page.html"] = {
      "<div style='width:120px;height:120px;background:#2a6;border-radius:8px'>card</div>",
      "const name = location.search.slice(1);"
      "window.__TOLVENAR__.invoke('report_loaded_' + name);"
      "requestAnimationFrame(() => window.__TOLVENAR__.invoke('report_drawn_' + name));",
      "", ""};

  WindowSettings main;
  main.label = "main";
  main.page = "page.html?main";
  main.title = "Tolvenar";
  main.inner_size = LogicalSize{1360, 860};
  main.min_inner_size = LogicalSize{960, 600};
  main.centered = true;
  main.background = Rgba{9, 11, 15, 255};
  main.init_script = "window.__started = true;";
  open(main);
  watch("main");

  WindowSettings companion;
  companion.label = "companion";
  companion.page = "page.html?companion";
  companion.title = "Tolvenar";
  companion.inner_size = LogicalSize{400, 600};
  companion.min_inner_size = LogicalSize{320, 420};
  companion.focused = false;
  open(companion);
  watch("companion");

  WindowSettings overlay;
  overlay.label = "overlay";
  overlay.page = "page.html?overlay";
  overlay.title = "Tolvenar overlay";
  overlay.inner_size = LogicalSize{290, 560};
  overlay.resizable = false;
  overlay.visible = false;
  overlay.transparent = true;
  overlay.decorations = false;
  overlay.always_on_top = true;
  overlay.focused = false;
  overlay.focusable = false;
  overlay.skip_taskbar = true;
  overlay.shadow = false;
  open(overlay);
  watch("overlay");
  ASSERT_TRUE(host->show("overlay"));
  ASSERT_TRUE(host->set_ignore_cursor_events("overlay", true));
  ASSERT_TRUE(host->set_always_on_top("overlay", true));
  ASSERT_TRUE(wait_until(
      [&] { return gtk_widget_get_mapped(GTK_WIDGET(host->gtk_window_of("overlay"))) == TRUE; }));
  EXPECT_TRUE(wait_for_command("report_drawn_overlay")) << "the overlay never drew its page";

  for (const std::string label : {"main", "companion", "overlay"}) {
    EXPECT_EQ(evaluate(host->web_view_of(label), "location.search + ' ' + document.readyState"),
              "\"?" + label + " complete\"")
        << "the page of " << label << " no longer runs";
  }
  EXPECT_EQ(evaluate(host->web_view_of("main"), "window.__started === true"), "true");
  EXPECT_EQ(ended, std::vector<std::string>{}) << "the web process ended";
}

// A web process that ends (here killed, as the system's memory killer does) takes every
// window's page with it; each window then loads its page again by itself, a hidden one
// without being shown. A quit ends the windows with no page loaded again.
TEST_F(SharedWebProcessTest, EachWindowLoadsItsPageAgainWhenItsProcessEnds) {
  pages["/page.html"] = {
      "", "window.__TOLVENAR__.invoke('report_loaded_' + location.search.slice(1));", "", ""};
  WindowSettings main;
  main.label = "main";
  main.page = "page.html?main";
  main.inner_size = LogicalSize{600, 400};
  open(main);
  watch("main");
  WindowSettings hidden;
  hidden.label = "companion";
  hidden.page = "page.html?companion";
  hidden.inner_size = LogicalSize{300, 400};
  hidden.visible = false;
  hidden.focused = false;
  open(hidden);
  watch("companion");
  ASSERT_TRUE(wait_for_command("report_loaded_companion"));

  for (pid_t pid : test_support::web_processes(getpid())) kill(pid, SIGKILL);
  EXPECT_TRUE(wait_until([&] { return ended.size() == 2; })) << "the web process did not end";
  EXPECT_TRUE(wait_until([&] {
    return commands_named("report_loaded_main").size() == 2 &&
           commands_named("report_loaded_companion").size() == 2;
  })) << "the pages were not loaded again";
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(host->gtk_window_of("main"))));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(host->gtk_window_of("companion"))))
      << "the hidden window was shown";

  host->quit(0);
  for (pid_t pid : test_support::web_processes(getpid())) kill(pid, SIGKILL);
  ASSERT_TRUE(wait_until([&] { return ended.size() == 4; })) << "the web process did not end";
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  for (const std::string label : {"main", "companion"})
    EXPECT_FALSE(webkit_web_view_is_loading(host->web_view_of(label)))
        << label << " loads its page again after the quit";
}

}  // namespace
}  // namespace tolvenar::host::test
