// End-to-end cases that need the site: the test build of the program (tolvenar-e2e) runs
// against a local fake site with a self-signed certificate, which it trusts in its requests
// and in its web views.
#include <gio/gio.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string_view>

#include "app/sharing_state.h"
#include "fakes/fake_site.h"
#include "fixture.h"

// After the test headers: Xlib defines names they use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

namespace tolvenar::e2e {
namespace {

using namespace std::chrono_literals;
using fakes::RecordedRequest;

constexpr const char* STATUS = "/data/app-status.json";
constexpr const char* HTML = "text/html; charset=utf-8";

std::string page(const std::string& title, const std::string& body = "") {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title +
         "</title></head><body style=\"margin:0\">" + body + "</body></html>";
}

// Requests made by the web view (the program's own requests carry no browser name).
bool from_web_view(const RecordedRequest& request) {
  return request.header("User-Agent").value_or("").find("AppleWebKit") != std::string::npos;
}

// The position of the first GET of that path matching `also`; -1 when there is none.
long first_get(const std::vector<RecordedRequest>& requests, const std::string& path,
               bool (*also)(const RecordedRequest&) = nullptr) {
  for (std::size_t i = 0; i < requests.size(); ++i)
    if (requests[i].method == "GET" && requests[i].path() == path && (!also || also(requests[i])))
      return static_cast<long>(i);
  return -1;
}

class SiteEndToEnd : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (IsSkipped()) return;
    site.set_document(STATUS, R"({"livePatch":"25.1","pbeBuild":"25.2.1"})");
    site.set_document("/", page("Home"), HTML);
    site.set_document("/tier-list", page("Tier list"), HTML);
    desktop->use_site(site.origin(), site.cert_file());
  }
  // Waits until "state.json" satisfies `holds`.
  bool saved_until(const std::function<bool(const Saved&)>& holds) {
    return spin_until([&] {
      auto record = saved();
      return record && holds(*record);
    });
  }
  bool notes_until(std::size_t count) {
    return spin_until([&] { return desktop->notes().size() >= count; });
  }
  void seed(const Saved& record) {
    std::filesystem::create_directories(desktop->config_dir());
    std::ofstream(desktop->config_dir() / "state.json") << serialize_saved(record).value();
  }

  fakes::FakeSite site;
};

TEST_F(SiteEndToEnd, FirstStartGoesThroughTheLoaderToTheSiteAndTheNextStartToTheLastPage) {
  const pid_t pid = desktop->launch();
  ASSERT_NE(shown_main(pid), 0u);
  // The loader page probes the site from the web view, then replaces itself with "/",
  // whose finished load is remembered; the start's patch check stores the live patch.
  ASSERT_TRUE(saved_until([](const Saved& s) { return s.lastPath == "/"; }))
      << read(desktop->home() / "stderr.txt");
  EXPECT_TRUE(saved_until([](const Saved& s) { return s.livePatch == "25.1"; }));
  auto requests = site.requests();
  const long probe = first_get(requests, STATUS, from_web_view);
  const long root = first_get(requests, "/");
  ASSERT_NE(root, -1);
  EXPECT_NE(probe, -1);
  EXPECT_LT(probe, root);
  ASSERT_TRUE(from_web_view(requests.at(static_cast<std::size_t>(root))));

  // A section from the tray is the last page now; it is still that after quitting.
  ASSERT_TRUE(desktop->click_menu("Tier List"));
  ASSERT_TRUE(saved_until([](const Saved& s) { return s.lastPath == "/tier-list"; }));
  ASSERT_TRUE(desktop->click_menu("Quit Tolvenar"));
  EXPECT_EQ(desktop->wait_exit(pid), 0);
  EXPECT_TRUE(std::filesystem::exists(desktop->config_dir() / ".window-state.json"));

  // The next start goes from the loader straight to that page.
  site.server().clear_requests();
  const pid_t next = desktop->launch();
  ASSERT_NE(shown_main(next), 0u);
  ASSERT_TRUE(spin_until([&] { return first_get(site.requests(), "/tier-list") != -1; }));
  requests = site.requests();
  EXPECT_LT(first_get(requests, STATUS, from_web_view), first_get(requests, "/tier-list"));
  EXPECT_EQ(first_get(requests, "/"), -1);
  EXPECT_EQ(saved().value_or(Saved{}).lastPath, "/tier-list");
}

TEST_F(SiteEndToEnd, NewPatchAndBuildAtStartAreAnnouncedOnceAndAManualCheckFindsNothingNew) {
  Saved before;
  before.livePatch = "25.1";
  before.pbeBuild = "25.2.1";
  before.lastPath = "/";
  seed(before);
  site.set_document(STATUS, R"({"livePatch":"25.2","pbeBuild":"25.3.1"})");
  const pid_t pid = desktop->launch({"--hidden"});

  ASSERT_TRUE(notes_until(2)) << read(desktop->home() / "stderr.txt");
  EXPECT_EQ(
      desktop->notes(),
      (std::vector<Note>{
          {"Patch 25.2 is live", "The tier list, builds and simulator now use the new patch."},
          {"New PBE build", "See what's changing on the test server in build 25.3.1."}}));
  EXPECT_TRUE(
      saved_until([](const Saved& s) { return s.livePatch == "25.2" && s.pbeBuild == "25.3.1"; }));

  ASSERT_TRUE(desktop->click_menu("Check for patch updates"));
  ASSERT_TRUE(notes_until(3));
  EXPECT_EQ(desktop->notes().back(), (Note{"You're up to date", "Tolvenar is on patch 25.2."}));
  EXPECT_EQ(desktop->notes().size(), 3u);
  EXPECT_FALSE(desktop->wait_exit(pid, 10ms));
}

TEST_F(SiteEndToEnd, ManualCheckWithTheSiteDownSaysSoAndKeepsTheFile) {
  const pid_t pid = desktop->launch({"--hidden"});
  // The first check after installation only stores the values; the hidden window's
  // loader has also reached "/" by the time it is remembered.
  ASSERT_TRUE(saved_until([](const Saved& s) {
    return s.livePatch == "25.1" && s.pbeBuild == "25.2.1" && s.lastPath == "/";
  })) << read(desktop->home() / "stderr.txt");
  EXPECT_TRUE(desktop->notes().empty());

  struct stat before {};
  ASSERT_EQ(stat((desktop->config_dir() / "state.json").c_str(), &before), 0);
  site.server().stop();
  ASSERT_TRUE(desktop->click_menu("Check for patch updates"));
  ASSERT_TRUE(notes_until(1));
  EXPECT_EQ(
      desktop->notes(),
      (std::vector<Note>{{"Couldn't check for updates",
                          "Tolvenar couldn't be reached. Try again when you're back online."}}));
  // Settings files are replaced whole, so an unchanged inode means no write.
  struct stat after {};
  ASSERT_EQ(stat((desktop->config_dir() / "state.json").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_FALSE(desktop->wait_exit(pid, 10ms));
}

TEST_F(SiteEndToEnd, ForeignLinkOnTheSiteOpensInTheBrowserAndNeverInTheWindow) {
  // The link covers the whole page; its target is a listener that keeps any request.
  Listener elsewhere;
  const std::string foreign = "http://localhost:" + std::to_string(elsewhere.port()) + "/elsewhere";
  site.set_document("/",
                    page("Home", "<a href=\"" + foreign +
                                     "\" style=\"position:fixed;inset:0;display:block\">Away</a>"),
                    HTML);
  // This user has answered whether to share games, so no question comes up a few seconds
  // after the start in a window over the middle of the screen, where the clicks go.
  std::filesystem::create_directories(desktop->config_dir());
  sharing::State answered;
  answered.asked = true;
  std::ofstream(desktop->config_dir() / "sharing.json")
      << sharing::serialize_share_state(answered).value();
  const pid_t pid = desktop->launch();
  const unsigned long window = shown_main(pid);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(saved_until([](const Saved& s) { return s.lastPath == "/"; }));

  // The page may still be laying out when the first click comes: click until it counts. The
  // click goes near the top left corner: the consent window, which a visible start opens a few
  // seconds in, covers the middle of the screen.
  ASSERT_TRUE(spin_until([&] {
    if (!desktop->opened().empty()) return true;
    desktop->click_at(window, 120, 120);
    spin_for(300ms);
    return !desktop->opened().empty();
  }));
  for (const auto& url : desktop->opened()) EXPECT_EQ(url, foreign);
  // The web view may connect ahead of a navigation it is asked about, but a navigation the
  // window had let through would have sent its request by now.
  spin_until([&] { return !elsewhere.received().empty(); }, 1s);
  EXPECT_EQ(elsewhere.received(), "");
  EXPECT_EQ(saved().value_or(Saved{}).lastPath, "/");
  EXPECT_TRUE(desktop->viewable(window));
}

// A plain-http server on 127.0.0.1 (the site's host, so a site address) that answers every
// request with a redirect to `location`.
class Redirector {
 public:
  explicit Redirector(std::string location) : location_(std::move(location)) {
    service_ = g_threaded_socket_service_new(4);
    port_ = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service_), nullptr, nullptr);
    g_signal_connect(service_, "run", G_CALLBACK(&Redirector::run), this);
    g_socket_service_start(service_);
  }
  ~Redirector() {
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
  }
  Redirector(const Redirector&) = delete;
  Redirector& operator=(const Redirector&) = delete;
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  static gboolean run(GThreadedSocketService*, GSocketConnection* connection, GObject*,
                      gpointer data) {
    auto* self = static_cast<Redirector*>(data);
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const gssize n = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
      if (n <= 0) return TRUE;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string answer = "HTTP/1.1 302 Found\r\nLocation: " + self->location_ +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), answer.data(),
                              answer.size(), nullptr, nullptr, nullptr);
    return TRUE;
  }

  std::string location_;
  GSocketService* service_ = nullptr;
  guint16 port_ = 0;
};

// How a site page, with no click of the user, sends the window to another address.
struct Departure {
  const char* name;
  // The page's markup; GO is the address it leaves for.
  std::string_view markup;
  bool through_redirect = false;  // GO leads to a site address that redirects to the foreign one
};

class SiteDeparture : public SiteEndToEnd, public ::testing::WithParamInterface<Departure> {};

// Whatever starts the move, the foreign address goes to the browser and no request of the
// window reaches it; the site page stays and keeps running (it keeps asking for /alive).
TEST_P(SiteDeparture, ToAForeignAddressOpensItInTheBrowserAndKeepsTheSitePage) {
  Listener elsewhere;
  const std::string foreign = "http://localhost:" + std::to_string(elsewhere.port()) + "/elsewhere";
  Redirector redirector(foreign);
  const std::string go = GetParam().through_redirect ? redirector.url("/hop") : foreign;
  std::string markup(GetParam().markup);
  for (std::size_t at; (at = markup.find("GO")) != std::string::npos;) markup.replace(at, 2, go);
  const std::string alive =
      "<script>let n = 0; setInterval(() => fetch('/alive?' + n++), 200);"
      "</script>";
  site.set_document("/", page("Home", markup + alive), HTML);
  site.set_document("/alive", "{}");
  const pid_t pid = desktop->launch();
  ASSERT_NE(shown_main(pid), 0u);

  ASSERT_TRUE(spin_until([&] { return !desktop->opened().empty(); }))
      << read(desktop->home() / "stderr.txt");
  EXPECT_EQ(desktop->opened(), std::vector<std::string>{foreign});
  site.server().clear_requests();
  EXPECT_TRUE(spin_until([&] { return first_get(site.requests(), "/alive") != -1; }))
      << "the site page no longer runs";
  EXPECT_EQ(elsewhere.received(), "");
  EXPECT_EQ(saved().value_or(Saved{}).lastPath, "/");
  EXPECT_FALSE(desktop->wait_exit(pid, 10ms));
}

INSTANTIATE_TEST_SUITE_P(
    Moves, SiteDeparture,
    ::testing::Values(
        Departure{"Script", "<script>setTimeout(() => { location.href = 'GO'; }, 300);</script>"},
        Departure{"FormPost",
                  "<form id=f method=post action='GO'><input name=a value=1></form>"
                  "<script>setTimeout(() => document.getElementById('f').submit(), 300);</script>"},
        Departure{"Refresh", "<meta http-equiv=refresh content='0;url=GO'>"},
        Departure{"Redirect", "<script>setTimeout(() => { location.href = 'GO'; }, 300);</script>",
                  true}),
    [](const ::testing::TestParamInfo<Departure>& info) { return std::string(info.param.name); });

TEST_F(SiteEndToEnd, ASitePageWithALonePercentSignInItsAddressOpensInTheWindow) {
  // The web view keeps a "%" that starts no escape as it is, and every escape as written;
  // the page is still the site's, and it is remembered as it was requested.
  site.set_document(
      "/start", page("Start", "<script>location.href = '/search?q=100%&r=%7e';</script>"), HTML);
  site.set_document("/search", page("Search"), HTML);
  Saved before;
  before.lastPath = "/start";
  seed(before);
  const pid_t pid = desktop->launch({"--hidden"});
  ASSERT_TRUE(saved_until([](const Saved& s) { return s.lastPath == "/search?q=100%&r=%7e"; }))
      << read(desktop->home() / "stderr.txt");
  EXPECT_NE(first_get(site.requests(), "/search", from_web_view), -1);
  EXPECT_TRUE(desktop->opened().empty());
  EXPECT_FALSE(desktop->wait_exit(pid, 10ms));
}

// A TCP relay on 127.0.0.1 to a port of the same host: pointed at it, the program finds the
// site out of reach while the relay is down (its port refuses connections) and back once it
// is up again, on the same port with the same certificate.
class Relay {
 public:
  explicit Relay(unsigned target) : target_(target) { up(); }
  ~Relay() { down(); }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

  // Listens on its port (any free one the first time); false when the port cannot be had.
  bool up() {
    service_ = g_threaded_socket_service_new(8);
    if (port_ == 0) {
      port_ = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service_), nullptr, nullptr);
    } else {
      g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
      g_autoptr(GSocketAddress) address = g_inet_socket_address_new(loopback, port_);
      if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                         G_SOCKET_PROTOCOL_TCP, nullptr, nullptr, nullptr))
        return false;
    }
    // The connections of this time up end with it.
    auto* link = new Link{g_cancellable_new(), target_};
    cancellable_ = link->cancellable;
    g_signal_connect_data(
        service_, "run", G_CALLBACK(&Relay::run), link,
        [](gpointer data, GClosure*) {
          auto* link = static_cast<Link*>(data);
          g_object_unref(link->cancellable);
          delete link;
        },
        GConnectFlags{});
    g_socket_service_start(service_);
    return true;
  }
  // Closes its port and ends every connection it carries.
  void down() {
    if (!service_) return;
    g_cancellable_cancel(cancellable_);
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_clear_object(&service_);
  }

 private:
  struct Link {
    GCancellable* cancellable;
    unsigned target;
  };

  // Carries one connection both ways until either side ends it or the relay goes down.
  static gboolean run(GThreadedSocketService*, GSocketConnection* connection, GObject*,
                      gpointer data) {
    const auto* link = static_cast<const Link*>(data);
    g_autoptr(GSocketClient) client = g_socket_client_new();
    g_autoptr(GSocketConnection) upstream = g_socket_client_connect_to_host(
        client, "127.0.0.1", static_cast<guint16>(link->target), link->cancellable, nullptr);
    if (!upstream) return TRUE;
    g_autoptr(GMainContext) context = g_main_context_new();
    g_main_context_push_thread_default(context);
    bool done = false;
    g_io_stream_splice_async(
        G_IO_STREAM(connection), G_IO_STREAM(upstream),
        static_cast<GIOStreamSpliceFlags>(G_IO_STREAM_SPLICE_CLOSE_STREAM1 |
                                          G_IO_STREAM_SPLICE_CLOSE_STREAM2),
        G_PRIORITY_DEFAULT, link->cancellable,
        [](GObject*, GAsyncResult* result, gpointer flag) {
          g_io_stream_splice_finish(result, nullptr);
          *static_cast<bool*>(flag) = true;
        },
        &done);
    while (!done) g_main_context_iteration(context, TRUE);
    g_main_context_pop_thread_default(context);
    return TRUE;
  }

  unsigned target_ = 0;
  guint16 port_ = 0;
  GSocketService* service_ = nullptr;
  GCancellable* cancellable_ = nullptr;  // the current link's
};

// Whether the screen shows the loader's offline screen: its "Try again" button is a bar of
// the page's text colour (#0d1117 in the light palette, #e7ebef in the dark one) wider than
// anything else the loader draws in it. The engine's own error page has no such bar.
bool shows_offline_screen(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return false;
  const int screen = DefaultScreen(display);
  const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
  XImage* image =
      XGetImage(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                static_cast<unsigned>(height), AllPlanes, ZPixmap);
  bool found = false;
  if (image) {
    auto near = [](unsigned long pixel, unsigned long colour) {
      for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((pixel >> shift) & 0xff);
        const int b = static_cast<int>((colour >> shift) & 0xff);
        if (std::abs(a - b) > 6) return false;
      }
      return true;
    };
    for (int y = 0; y < height && !found; ++y) {
      for (const unsigned long colour : {0x0d1117ul, 0xe7ebeful}) {
        int run = 0;
        for (int x = 0; x < width && run < 90; ++x)
          run = near(XGetPixel(image, x, y), colour) ? run + 1 : 0;
        found = found || run >= 90;
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return found;
}

// A section picked while the site cannot be reached gives way to the loader page for it,
// which says the user is offline and keeps trying; once the site is back, the section opens
// by itself.
TEST_F(SiteEndToEnd, ASectionPickedWhileTheSiteIsOutOfReachOpensOnceItIsBack) {
  Relay relay(site.port());
  desktop->use_site(relay.origin(), site.cert_file());
  const pid_t pid = desktop->launch({"--hidden"});
  ASSERT_TRUE(saved_until([](const Saved& s) { return s.lastPath == "/"; }))
      << read(desktop->home() / "stderr.txt");

  relay.down();
  ASSERT_TRUE(desktop->click_menu("Tier List"));
  ASSERT_NE(shown_main(pid), 0u);
  EXPECT_TRUE(spin_until([&] { return shows_offline_screen(desktop->display_name()); }));
  EXPECT_EQ(saved().value_or(Saved{}).lastPath, "/");

  site.server().clear_requests();
  ASSERT_TRUE(relay.up());
  ASSERT_TRUE(saved_until([](const Saved& s) { return s.lastPath == "/tier-list"; }));
  const auto requests = site.requests();
  const long probe = first_get(requests, STATUS, from_web_view);
  ASSERT_NE(probe, -1);
  EXPECT_LT(probe, first_get(requests, "/tier-list", from_web_view));
  EXPECT_FALSE(desktop->wait_exit(pid, 10ms));
}

// The program as shipped has no way to be pointed at another site: the names the test
// build reads are not in it at all.
TEST(ShippedProgram, CarriesNoTestHook) {
  const std::string shipped = read_file(TOLVENAR_PROGRAM);
  const std::string test_build = read_file(TOLVENAR_TEST_PROGRAM);
  ASSERT_FALSE(shipped.empty());
  ASSERT_FALSE(test_build.empty());
  auto contains = [](const std::string& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(),
                       std::boyer_moore_horspool_searcher(text.begin(), text.end())) != bytes.end();
  };
  for (const std::string name :
       {"TOLVENAR_TEST_SITE_ORIGIN", "TOLVENAR_TEST_SITE_CA", "TOLVENAR_TEST_LEAST_TIMEOUT_MS"}) {
    EXPECT_TRUE(contains(test_build, name)) << name;
    EXPECT_FALSE(contains(shipped, name)) << name;
  }
}

}  // namespace
}  // namespace tolvenar::e2e
