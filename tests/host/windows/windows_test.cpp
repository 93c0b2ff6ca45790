// Windows of the real GTK host, checked where the X server can see them.
#include "fixture.h"
#include "host/gtk/window_state.h"
#include "support/files.h"
// X11 after GoogleTest: its macros (None, Bool, ...) clash with GoogleTest's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "x_view.h"

namespace tolvenar::host::test {
namespace {

WindowSettings blank(const std::string& label) {
  WindowSettings s;
  s.label = label;
  s.url = "about:blank";
  return s;
}

// What a user sees of each window setting: the X server's view of title, size, minimum
// size, frame, stacking, taskbar, focus and visual.
TEST_F(HostTest, WindowSettingsReachTheXServer) {
  WindowSettings plain = blank("plain");
  plain.title = "Plain Tolvenar";
  plain.inner_size = LogicalSize{640, 480};
  plain.min_inner_size = LogicalSize{320, 240};
  open(plain);

  WindowSettings overlay = blank("overlay");
  overlay.title = "Tolvenar overlay";
  overlay.inner_size = LogicalSize{290, 560};
  overlay.resizable = false;
  overlay.transparent = true;
  overlay.decorations = false;
  overlay.always_on_top = true;
  overlay.focused = false;
  overlay.focusable = false;
  overlay.skip_taskbar = true;
  overlay.shadow = false;
  open(overlay);

  GtkWindow* p = host->gtk_window_of("plain");
  GtkWindow* o = host->gtk_window_of("overlay");
  ASSERT_TRUE(wait_until([&] { return mapped(p) && mapped(o); }));
  gdk_display_sync(gdk_display_get_default());

  EXPECT_EQ(net_wm_name(xid(p)), "Plain Tolvenar");
  EXPECT_EQ(net_wm_name(xid(o)), "Tolvenar overlay");
  ASSERT_TRUE(wait_until([&] {
    auto g = x_geometry(xid(p));
    return g.width == 640 && g.height == 480;
  })) << x_geometry(xid(p)).width
      << "x" << x_geometry(xid(p)).height;
  auto og = x_geometry(xid(o));
  EXPECT_EQ(og.width, 290);
  EXPECT_EQ(og.height, 560);
  EXPECT_EQ(og.depth, 32) << "transparent windows need an RGBA visual";
  EXPECT_EQ(x_geometry(xid(p)).depth, 24);

  XSizeHints hints;
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(xdisplay(), xid(p), &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 320);
  EXPECT_EQ(hints.min_height, 240);
  ASSERT_TRUE(XGetWMNormalHints(xdisplay(), xid(o), &hints, &supplied));
  EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
  EXPECT_EQ(hints.min_width, hints.max_width) << "not resizable";

  // _MOTIF_WM_HINTS: flags, functions, decorations, ...; decorations 0 means no frame.
  auto motif = long_property(xid(o), "_MOTIF_WM_HINTS", AnyPropertyType);
  ASSERT_GE(motif.size(), 3u);
  EXPECT_TRUE(motif[0] & 2);
  EXPECT_EQ(motif[2], 0);
  auto plain_motif = long_property(xid(p), "_MOTIF_WM_HINTS", AnyPropertyType);
  EXPECT_TRUE(plain_motif.empty() || !(plain_motif[0] & 2) || plain_motif[2] != 0);

  auto state = net_wm_state(xid(o));
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE"), state.end());
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_SKIP_TASKBAR"), state.end());
  auto plain_state = net_wm_state(xid(p));
  EXPECT_EQ(std::find(plain_state.begin(), plain_state.end(), "_NET_WM_STATE_ABOVE"),
            plain_state.end());
  EXPECT_EQ(std::find(plain_state.begin(), plain_state.end(), "_NET_WM_STATE_SKIP_TASKBAR"),
            plain_state.end());

  XWMHints* wm = XGetWMHints(xdisplay(), xid(o));
  ASSERT_NE(wm, nullptr);
  EXPECT_TRUE((wm->flags & InputHint) && !wm->input) << "a click must not take the focus";
  XFree(wm);
  wm = XGetWMHints(xdisplay(), xid(p));
  ASSERT_NE(wm, nullptr);
  EXPECT_TRUE(!(wm->flags & InputHint) || wm->input);
  XFree(wm);
}

// A window state stored for other monitors, or damaged, is fitted to the screen there is
// (1280x800): a size beyond it shrinks to it, a window partly off it is brought onto it, one
// far off it is placed as the window's settings say. A window the program sizes itself keeps
// the program's size, and a stored size never becomes its minimum.
class StoredStateTest : public HostTest {
 protected:
  void SetUp() override {
    start_display_and_gtk();
    std::map<std::string, gtk::WindowGeometry> stored = {
        {"huge", {0, 0, 1'000'000, 1'000'000, false, true, false}},
        {"far", {900'000, -900'000, 8000, 8000, false, true, false}},
        {"partly", {1000, 600, 640, 480, false, true, false}},
        {"overlay-huge", {100, 50, 1'000'000, 1'000'000, false, false, false}},
        {"overlay-far", {-900'000, 900'000, 8000, 8000, false, false, false}},
    };
    std::filesystem::create_directories(config_dir());
    test_support::write_file(config_dir() / gtk::WindowStateStore::kFileName,
                             gtk::WindowStateStore::serialize(stored));
    HostTest::SetUp();
  }
};

TEST_F(StoredStateTest, RestoredWindowsFitTheScreenAndFixedSizesStay) {
  for (const char* label : {"huge", "far", "partly"}) {
    WindowSettings s = blank(label);
    s.inner_size = LogicalSize{640, 480};
    s.min_inner_size = LogicalSize{320, 240};
    open(s);
  }
  for (const char* label : {"overlay-huge", "overlay-far"}) {
    WindowSettings s = blank(label);
    s.inner_size = LogicalSize{290, 560};
    s.resizable = false;
    s.decorations = false;
    s.focused = false;
    open(s);
  }
  const struct {
    const char* label;
    std::optional<XGeometry> exactly;  // none: anywhere on the screen, at most its size
  } cases[] = {
      {"huge", XGeometry{0, 0, 1280, 800, 0}},
      {"far", std::nullopt},
      {"partly", XGeometry{640, 320, 640, 480, 0}},
      {"overlay-huge", XGeometry{100, 50, 290, 560, 0}},
      {"overlay-far", std::nullopt},
  };
  for (const auto& c : cases) {
    GtkWindow* w = host->gtk_window_of(c.label);
    ASSERT_TRUE(wait_until([&] { return mapped(w); })) << c.label;
    const auto fits = [&] {
      gdk_display_sync(gdk_display_get_default());
      const XGeometry g = x_geometry(xid(w));
      if (c.exactly) {
        return g.x == c.exactly->x && g.y == c.exactly->y && g.width == c.exactly->width &&
               g.height == c.exactly->height;
      }
      return g.x >= 0 && g.y >= 0 && g.width >= 1 && g.height >= 1 && g.x + g.width <= 1280 &&
             g.y + g.height <= 800;
    };
    EXPECT_TRUE(wait_until(fits)) << c.label << ": " << x_geometry(xid(w)).x << ","
                                  << x_geometry(xid(w)).y << " " << x_geometry(xid(w)).width << "x"
                                  << x_geometry(xid(w)).height;
  }
  // The fixed windows: the program's size, which is also their minimum, never the stored one.
  for (const char* label : {"overlay-huge", "overlay-far"}) {
    GtkWindow* w = host->gtk_window_of(label);
    EXPECT_TRUE(wait_until([&] {
      const XGeometry g = x_geometry(xid(w));
      return g.width == 290 && g.height == 560;
    })) << label;
    XSizeHints hints;
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(xdisplay(), xid(w), &hints, &supplied)) << label;
    EXPECT_EQ(hints.min_width, 290) << label;
    EXPECT_EQ(hints.min_height, 560) << label;
  }
}

// A window never shown in this run keeps its stored entry, whether it is still open when the
// state is written or was destroyed before: what it has is only its stored geometry fitted
// to this screen. Once shown, what it showed is written.
TEST_F(StoredStateTest, WindowsNeverShownKeepTheirStoredEntries) {
  const auto file = config_dir() / gtk::WindowStateStore::kFileName;
  const auto stored = gtk::WindowStateStore::parse(test_support::read_file(file));
  for (const char* label : {"huge", "partly"}) {
    WindowSettings s = blank(label);
    s.visible = false;
    open(s);
  }
  ASSERT_TRUE(host->destroy("partly"));
  ASSERT_TRUE(host->save_window_state());
  EXPECT_EQ(gtk::WindowStateStore::parse(test_support::read_file(file)), stored);

  ASSERT_TRUE(host->show("huge"));
  GtkWindow* w = host->gtk_window_of("huge");
  ASSERT_TRUE(wait_until([&] {
    const XGeometry g = x_geometry(xid(w));
    return mapped(w) && g.width == 1280 && g.height == 800;
  }));
  auto expected = stored;
  expected["huge"] = gtk::WindowGeometry{0, 0, 1280, 800, false, true, false};
  EXPECT_TRUE(wait_until([&] {
    return host->save_window_state() &&
           gtk::WindowStateStore::parse(test_support::read_file(file)) == expected;
  })) << test_support::read_file(file);
}

// Click-through is the window's X input shape: empty while cursor events are ignored, the
// whole window again afterwards; calls from a background thread are carried to the main
// thread.
TEST_F(HostTest, IgnoringCursorEventsEmptiesTheInputShape) {
  WindowSettings s = blank("overlay");
  s.decorations = false;
  open(s);
  GtkWindow* w = host->gtk_window_of("overlay");
  ASSERT_TRUE(wait_until([&] { return mapped(w); }));
  gdk_display_sync(gdk_display_get_default());
  EXPECT_GE(input_rectangles(xid(w)), 1);

  std::atomic<bool> called{false}, result{false};
  std::thread([&] {
    result = host->set_ignore_cursor_events("overlay", true);
    called = true;
  }).detach();
  ASSERT_TRUE(wait_until([&] { return called.load(); }));
  EXPECT_TRUE(result);
  EXPECT_TRUE(wait_until([&] {
    gdk_display_sync(gdk_display_get_default());
    return input_rectangles(xid(w)) == 0;
  }));

  // Hidden and shown again, the shape stays.
  ASSERT_TRUE(host->hide("overlay"));
  ASSERT_TRUE(host->show("overlay"));
  ASSERT_TRUE(wait_until([&] { return mapped(w); }));
  gdk_display_sync(gdk_display_get_default());
  EXPECT_EQ(input_rectangles(xid(w)), 0);

  ASSERT_TRUE(host->set_ignore_cursor_events("overlay", false));
  gdk_display_sync(gdk_display_get_default());
  EXPECT_GE(input_rectangles(xid(w)), 1);
  EXPECT_FALSE(host->set_ignore_cursor_events("nobody", true));
}

// Size and position are given in physical pixels and the monitor is reported in them,
// also when asked from a background thread.
TEST_F(HostTest, SizePositionAndMonitorInPhysicalPixels) {
  WindowSettings s = blank("companion");
  s.inner_size = LogicalSize{400, 600};
  open(s);
  GtkWindow* w = host->gtk_window_of("companion");
  ASSERT_TRUE(wait_until([&] { return mapped(w); }));

  std::optional<Monitor> monitor, missing;
  std::atomic<bool> done{false};
  std::thread([&] {
    monitor = host->current_monitor("companion");
    missing = host->current_monitor("nobody");
    host->set_size("companion", PhysicalSize{435, 540});
    host->set_position("companion", PhysicalPosition{24, 120});
    done = true;
  }).detach();
  ASSERT_TRUE(wait_until([&] { return done.load(); }));
  ASSERT_TRUE(monitor.has_value());
  EXPECT_EQ(monitor->position.x, 0);
  EXPECT_EQ(monitor->position.y, 0);
  EXPECT_EQ(monitor->size.width, 1280u);
  EXPECT_EQ(monitor->size.height, 800u);
  EXPECT_DOUBLE_EQ(monitor->scale, 1.0);
  EXPECT_FALSE(missing.has_value());

  EXPECT_TRUE(wait_until([&] {
    auto g = x_geometry(xid(w));
    return g.x == 24 && g.y == 120 && g.width == 435 && g.height == 540;
  })) << x_geometry(xid(w)).x
      << "," << x_geometry(xid(w)).y << " " << x_geometry(xid(w)).width << "x"
      << x_geometry(xid(w)).height;
}

// A transparent window shows what lies below it wherever its page draws nothing.
TEST_F(HostTest, TransparentWindowShowsWhatLiesBelow) {
  ASSERT_TRUE(start_compositor());
  WindowSettings below = blank("below");
  below.background = Rgba{255, 0, 0, 255};
  below.decorations = false;
  below.inner_size = LogicalSize{300, 300};
  open(below);
  pages["/card.html"] = {
      "<div id=card style='position:fixed;left:0;top:0;width:100px;height:100px'></div>",
      "document.getElementById('card').style.background = 'rgb(0,0,255)';", "", ""};
  WindowSettings over;
  over.label = "over";
  over.page = "card.html";
  over.transparent = true;
  over.decorations = false;
  over.always_on_top = true;
  over.focusable = false;
  over.inner_size = LogicalSize{300, 300};
  open(over);
  host->set_position("below", PhysicalPosition{100, 100});
  host->set_position("over", PhysicalPosition{100, 100});

  auto pixel = [](int x, int y) {
    XImage* image =
        XGetImage(xdisplay(), DefaultRootWindow(xdisplay()), x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned long value = image ? XGetPixel(image, 0, 0) : 0;
    if (image) XDestroyImage(image);
    return value & 0xffffff;
  };
  // Inside the card: blue. Outside it, within the transparent window: the red window below.
  EXPECT_TRUE(wait_until([&] {
    return pixel(150, 150) == 0x0000ff && pixel(300, 300) == 0xff0000;
  })) << std::hex
      << pixel(150, 150) << " " << pixel(300, 300);
}

// A close request goes to the application's handler first, then to the window's own hook;
// either may keep the window. A close that goes through destroys it and both hear of that.
TEST_F(HostTest, CloseRequestsGoToBothHandlersInOrder) {
  std::vector<std::string> own_events;
  bool prevent_own = true;
  WindowSettings s = blank("share");
  s.on_window_event = [&](WindowEvent& event) {
    own_events.push_back(event.kind == WindowEventKind::CloseRequested ? "close" : "destroyed");
    // The application's handler has already had its say.
    own_events.push_back(std::to_string(app_events.size()));
    if (prevent_own) event.prevent_close = true;
  };
  open(s);

  prevent_close_app = true;
  ASSERT_TRUE(host->close("share"));
  ASSERT_TRUE(wait_until([&] { return own_events.size() == 2; }));
  EXPECT_EQ(app_events, std::vector<std::string>{"share:close"});
  EXPECT_TRUE(host->window_exists("share"));

  prevent_close_app = false;
  ASSERT_TRUE(host->close("share"));
  ASSERT_TRUE(wait_until([&] { return own_events.size() == 4; }));
  EXPECT_TRUE(host->window_exists("share")) << "the window's own hook kept it";

  prevent_own = false;
  ASSERT_TRUE(host->close("share"));
  ASSERT_TRUE(wait_until([&] { return !host->window_exists("share"); }));
  EXPECT_EQ(own_events,
            (std::vector<std::string>{"close", "1", "close", "2", "close", "3", "destroyed", "4"}));
  EXPECT_EQ(app_events.back(), "share:destroyed");
  EXPECT_FALSE(host->show("share"));

  // destroy() is no close request: only the destroyed event.
  app_events.clear();
  open(blank("companion"));
  ASSERT_TRUE(host->destroy("companion"));
  EXPECT_EQ(app_events, std::vector<std::string>{"companion:destroyed"});
  EXPECT_FALSE(host->window_exists("companion"));
  // The label is free again.
  open(blank("companion"));
  EXPECT_TRUE(host->window_exists("companion"));
  EXPECT_FALSE(host->create_window(blank("companion")).ok()) << "labels are unique";
}

// Navigation is decided by the window's hook; requests for a new window (a script's
// window.open and a link with target _blank) are told to the new-window hook and refused.
TEST_F(HostTest, NavigationAndNewWindowHooksDecide) {
  pages["/start.html"] = {"<a id=blank href='https://elsewhere.invalid/blank' target=_blank>x</a>",
                          "window.__TOLVENAR__.invoke('report_ready');", "", ""};
  pages["/second.html"] = {"", "window.__TOLVENAR__.invoke('report_second');", "", ""};
  std::vector<std::string> asked, new_windows, loads;
  WindowSettings s;
  s.label = "main";
  s.page = "start.html?x=1";
  s.on_navigation = [&](const std::string& url) {
    asked.push_back(url);
    return url.rfind("tolvenar://app/", 0) == 0;
  };
  s.on_new_window = [&](const std::string& url) { new_windows.push_back(url); };
  s.on_page_load = [&](PageLoad load, const std::string& url) {
    loads.push_back((load == PageLoad::Started ? "started " : "finished ") + url);
  };
  open(s);
  ASSERT_TRUE(wait_for_command("report_ready"));
  EXPECT_EQ(loads, (std::vector<std::string>{"started tolvenar://app/start.html?x=1",
                                             "finished tolvenar://app/start.html?x=1"}));
  WebKitWebView* view = host->web_view_of("main");

  evaluate(view,
           "window.open('https://elsewhere.invalid/popup'); "
           "document.getElementById('blank').click(); true");
  ASSERT_TRUE(wait_until([&] { return new_windows.size() == 2; }));
  EXPECT_NE(std::find(new_windows.begin(), new_windows.end(), "https://elsewhere.invalid/popup"),
            new_windows.end());
  EXPECT_NE(std::find(new_windows.begin(), new_windows.end(), "https://elsewhere.invalid/blank"),
            new_windows.end());

  evaluate(view, "location.href = 'https://elsewhere.invalid/away'; true");
  ASSERT_TRUE(wait_until([&] {
    return std::find(asked.begin(), asked.end(), "https://elsewhere.invalid/away") != asked.end();
  }));
  evaluate(view, "location.href = 'tolvenar://app/second.html'; true");
  ASSERT_TRUE(wait_for_command("report_second"));
  EXPECT_STREQ(webkit_web_view_get_uri(view), "tolvenar://app/second.html");
  EXPECT_TRUE(wait_until([&] { return loads.back() == "finished tolvenar://app/second.html"; }))
      << ::testing::PrintToString(loads);
  EXPECT_EQ(std::count_if(loads.begin(), loads.end(),
                          [](const std::string& l) { return l.find("elsewhere") != l.npos; }),
            0)
      << "a cancelled navigation never loads";
  // Only the one window: no web view was opened for the requests.
  EXPECT_TRUE(host->window_exists("main"));
  GList* toplevels = gtk_window_list_toplevels();
  int windows = 0;
  for (GList* l = toplevels; l; l = l->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(l->data))) ++windows;
  }
  g_list_free(toplevels);
  EXPECT_EQ(windows, 1);
}

// A hidden window still loads its page; the initialization script runs at document start
// in the top frame only, never in a frame of the page.
TEST_F(HostTest, HiddenWindowLoadsAndInitScriptRunsInTopFrameOnly) {
  pages["/top.html"] = {
      "",
      "window.addEventListener('message', (e) => window.__TOLVENAR__.invoke('report_frame', "
      "{child: String(e.data)}));"
      "window.__TOLVENAR__.invoke('report_top', {state: String(window.__initState)});",
      "<iframe src='child.html'></iframe>", "; frame-src 'self'"};
  pages["/child.html"] = {"",
                          "parent.postMessage(String(window.__initState) + ',' + "
                          "typeof window.__TOLVENAR__, '*');",
                          "", ""};
  WindowSettings s;
  s.label = "main";
  s.page = "top.html";
  s.visible = false;
  s.init_script = "window.__initState = document.readyState;";
  open(s);
  ASSERT_TRUE(wait_for_command("report_top"));
  ASSERT_TRUE(wait_for_command("report_frame"));
  EXPECT_EQ(commands_named("report_top")[0].payload, R"({"state":"loading"})");
  EXPECT_EQ(commands_named("report_frame")[0].payload, R"({"child":"undefined,undefined"})");
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(host->gtk_window_of("main"))));
}

// A reload, asked for from another thread, gives the window a new document of the same page
// (what the old one held is gone) and runs the page-load hook again.
TEST_F(HostTest, ReloadLoadsThePageAfresh) {
  pages["/page.html"] = {
      "", "window.__TOLVENAR__.invoke('report_load', {kept: typeof window.kept});", "", ""};
  auto finished = std::make_shared<int>(0);
  WindowSettings s;
  s.label = "main";
  s.page = "page.html";
  s.on_page_load = [finished](PageLoad load, const std::string&) {
    if (load == PageLoad::Finished) ++*finished;
  };
  open(s);
  ASSERT_TRUE(wait_for_command("report_load"));
  ASSERT_TRUE(host->evaluate_script("main", "window.kept = 1;"));
  ASSERT_EQ(evaluate(host->web_view_of("main"), "typeof window.kept"), R"("number")");

  std::thread([this] { EXPECT_TRUE(host->reload("main")); }).join();
  ASSERT_TRUE(wait_until([&] { return commands_named("report_load").size() == 2; }));
  ASSERT_TRUE(wait_until([&] { return *finished == 2; }));
  EXPECT_EQ(commands_named("report_load")[1].payload, R"({"kept":"undefined"})");
  EXPECT_FALSE(host->reload("none"));
}

// Tasks posted from other threads run on the main thread in the order posted; run_on_main
// waits for its task, runs in place on the main thread, and never hangs once the loop has
// stopped.
TEST_F(HostTest, MainThreadTasksKeepOrderAndNeverHang) {
  std::vector<int> order;
  std::atomic<bool> waited{false};
  std::thread([&] {
    for (int i = 0; i < 50; ++i) {
      host->post([&order, i] { order.push_back(i); });
    }
    bool on_main = false;
    host->run_on_main([&] { on_main = host->on_main_thread(); });
    waited = on_main && order.size() == 50;
  }).detach();
  ASSERT_TRUE(wait_until([&] { return waited.load(); }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);

  bool in_place = false;
  host->run_on_main([&] { in_place = true; });
  EXPECT_TRUE(in_place);

  // A window made from another thread exists for every thread once the call returns.
  std::atomic<bool> made{false};
  std::thread([&] {
    made = host->create_window(blank("share")).ok() && host->window_exists("share");
  }).detach();
  ASSERT_TRUE(wait_until([&] { return made.load(); }));

  host->queue().stop();
  auto start = std::chrono::steady_clock::now();
  std::atomic<bool> returned{false};
  bool ran = false;
  std::thread([&] {
    host->run_on_main([&] { ran = true; });
    returned = true;
  }).join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(ran);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_FALSE(host->post([] {}));
}

// The host hands start at login and hot keys to their components, and the hot key's
// presses reach the application's handler on the main thread.
TEST_F(HostTest, StartAtLoginAndHotKeysAreDelegated) {
  EXPECT_FALSE(host->register_hotkey("Ctrl+Shift+O").ok()) << "not before the start";
  ASSERT_TRUE(host->start_services().ok());

  const auto entry = scratch() / "config" / "autostart" / "com.tolvenar.hosttest.desktop";
  ASSERT_TRUE(host->enable_autostart().ok());
  const Result<bool> enabled = host->autostart_enabled();
  ASSERT_TRUE(enabled.ok()) << enabled.error();
  EXPECT_TRUE(enabled.value());
  ASSERT_TRUE(std::filesystem::exists(entry));
  ASSERT_TRUE(host->disable_autostart().ok());
  const Result<bool> disabled = host->autostart_enabled();
  ASSERT_TRUE(disabled.ok()) << disabled.error();
  EXPECT_FALSE(disabled.value());

  std::atomic<bool> done{false};
  Result<void> registered = Error{"not called"};
  std::thread([&] {
    registered = host->register_hotkey("Ctrl+Shift+O");
    done = true;
  }).detach();
  ASSERT_TRUE(wait_until([&] { return done.load(); }));
  ASSERT_TRUE(registered.ok()) << registered.error();
  ASSERT_EQ(run_program("xdotool key ctrl+shift+o"), 0);
  EXPECT_TRUE(wait_until([&] { return !hotkeys.empty(); }));
  EXPECT_EQ(hotkeys.front(), "Ctrl+Shift+O pressed");
  EXPECT_TRUE(host->unregister_hotkey("Ctrl+Shift+O").ok());
}

// Every window offers the desktop the default icon and each of its larger sizes, so that a
// task switcher picks the size it draws instead of scaling the small one up.
TEST_F(HostTest, WindowsOfferTheIconAtEverySize) {
  auto icon = [](std::uint32_t size, std::uint8_t shade) {
    return Image{std::vector<std::uint8_t>(std::size_t{size} * size * 4, shade), size, size};
  };
  AppConfig config;
  config.app_id = "com.tolvenar.hosttest";
  config.config_dir = scratch() / "config" / "icons";
  config.default_icon = icon(4, 10);
  config.larger_icons = {icon(8, 20), icon(16, 30)};
  host.reset();
  host = std::make_unique<gtk::GtkHost>(std::move(config));
  ASSERT_TRUE(host->start_services().ok());
  open(blank("plain"));
  GtkWindow* w = host->gtk_window_of("plain");
  ASSERT_TRUE(wait_until([&] { return mapped(w); }));
  gdk_display_sync(gdk_display_get_default());

  // _NET_WM_ICON: for each image its width, its height, then its ARGB pixels.
  const std::vector<long> property = long_property(xid(w), "_NET_WM_ICON", XA_CARDINAL, 4096);
  std::vector<std::pair<long, long>> sizes;
  std::vector<long> first_pixels;
  for (std::size_t at = 0; at + 2 <= property.size();) {
    const long width = property[at], height = property[at + 1];
    sizes.emplace_back(width, height);
    if (width <= 0 || height <= 0) break;
    first_pixels.push_back(property[at + 2] & 0xffffffff);
    at += 2 + static_cast<std::size_t>(width * height);
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<std::pair<long, long>>{{4, 4}, {8, 8}, {16, 16}}));
  std::sort(first_pixels.begin(), first_pixels.end());
  EXPECT_EQ(first_pixels, (std::vector<long>{0x0a0a0a0a, 0x14141414, 0x1e1e1e1e}));
}

}  // namespace
}  // namespace tolvenar::host::test
