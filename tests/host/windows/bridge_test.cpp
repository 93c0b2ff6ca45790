// The page command bridge and the embedded pages' policy, in WebKitGTK.
#include <libsoup/soup.h>

#include <fstream>

#include "fixture.h"

namespace tolvenar::host::test {
namespace {

// A plain http server on 127.0.0.1 for pages of another origin.
class ForeignServer {
 public:
  ForeignServer() {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, nullptr, &ForeignServer::handle, this, nullptr);
    soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
    GSList* uris = soup_server_get_uris(server_);
    char* text = g_uri_to_string(static_cast<GUri*>(uris->data));
    origin_ = text;
    if (!origin_.empty() && origin_.back() == '/') origin_.pop_back();
    g_free(text);
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~ForeignServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  const std::string& origin() const { return origin_; }
  std::map<std::string, std::string> pages;
  std::vector<std::string> requested;

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                     gpointer data) {
    auto* self = static_cast<ForeignServer*>(data);
    self->requested.push_back(path);
    auto it = self->pages.find(path);
    if (it == self->pages.end()) {
      soup_server_message_set_status(message, 404, nullptr);
      return;
    }
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, it->second.data(),
                                     it->second.size());
  }
  SoupServer* server_;
  std::string origin_;
};

// Tries every way a page could reach the bridge and reports what it saw in the title.
const char* const kProbeScript = R"JS(
  const seen = {api: typeof window.__TOLVENAR__,
                handler: !!(window.webkit && window.webkit.messageHandlers &&
                            window.webkit.messageHandlers.tolvenar)};
  document.dispatchEvent(new CustomEvent('tolvenar:invoke',
      {detail: JSON.stringify({id: 1, cmd: 'report_intruder', args: {}})}));
  try { window.webkit.messageHandlers.tolvenar.postMessage(
      JSON.stringify({id: 2, cmd: 'report_intruder', args: {}})); } catch (e) {}
  try { window.__TOLVENAR__.invoke('report_intruder', {}); } catch (e) {}
  try {
    parent.document.dispatchEvent(new CustomEvent('tolvenar:invoke',
        {detail: JSON.stringify({id: 3, cmd: 'report_intruder', args: {}})}));
    seen.parentReached = true;
  } catch (e) { seen.parentReached = false; }
  document.title = JSON.stringify(seen);
  if (parent !== window) parent.postMessage(JSON.stringify(seen), '*');
)JS";

// The embedded page runs its own (digested) script and calls commands: an answer from
// another thread, a refusal for a command nobody handles; a second inline script and an
// inline event handler in the served markup are refused by the policy.
TEST_F(HostTest, EmbeddedPageCallsCommandsUnderItsPolicy) {
  pages["/index.html"] = {"<img src='data:,' onerror='window.handlerRan = true'>",
                          R"JS(
      window.addEventListener('load', () => setTimeout(async () => {
        const t = window.__TOLVENAR__;
        let echo, missing;
        try { echo = await t.invoke('echo', {n: 41}); } catch (e) { echo = 'error: ' + e.message; }
        try { await t.invoke('no_such_command'); missing = 'resolved'; }
        catch (e) { missing = e.message; }
        await t.invoke('report', {handler: !!window.handlerRan, second: !!window.secondRan,
                                  echo, missing, frozen: Object.isFrozen(t)});
      }, 0));)JS",
                          "<script>window.secondRan = true;</script>", ""};
  WindowSettings s;
  s.label = "share";
  s.page = "index.html?path=%2Fx";
  open(s);
  ASSERT_TRUE(wait_for_command("report"));
  auto report = nlohmann::json::parse(commands_named("report")[0].payload);
  EXPECT_EQ(report["handler"], false) << "inline event handler must be refused";
  EXPECT_EQ(report["second"], false) << "undigested inline script must be refused";
  EXPECT_EQ(report["echo"], (nlohmann::json{{"n", 42}}));
  EXPECT_EQ(report["missing"], "command no_such_command not found");
  EXPECT_EQ(report["frozen"], true);
  for (const auto& c : all_commands()) EXPECT_EQ(c.window, "share");
  EXPECT_EQ(commands_named("echo")[0].payload, R"({"n":41})");
  EXPECT_EQ(commands_named("no_such_command")[0].payload, "{}");
}

// Pages of any other origin get no bridge: neither the page API nor the handler, and
// nothing they send arrives. The embedded page loaded afterwards in the same window gets
// the bridge back, and its call arrives after anything the foreign page could have sent.
TEST_F(HostTest, PagesOfOtherOriginsGetNoBridge) {
  ForeignServer server;
  server.pages["/foreign.html"] =
      std::string("<!doctype html><title>-</title><script>") + kProbeScript + "</script>";
  pages["/sentinel.html"] = {"", "window.__TOLVENAR__.invoke('report_sentinel');", "", ""};
  g_autofree char* escaped_probe = g_uri_escape_string(kProbeScript, nullptr, FALSE);
  const std::vector<std::string> urls = {
      server.origin() + "/foreign.html",
      std::string("data:text/html,<title>-</title><script>") + escaped_probe + "</script>"};
  for (std::size_t i = 0; i < urls.size(); ++i) {
    SCOPED_TRACE(urls[i].substr(0, 40));
    const std::string label = "main" + std::to_string(i);
    WindowSettings s;
    s.label = label;
    s.url = urls[i];
    open(s);
    WebKitWebView* view = host->web_view_of(label);
    ASSERT_TRUE(wait_until([&] {
      const char* title = webkit_web_view_get_title(view);
      return title && title[0] == '{';
    }));
    auto seen = nlohmann::json::parse(webkit_web_view_get_title(view));
    EXPECT_EQ(seen["api"], "undefined");
    EXPECT_EQ(seen["handler"], false);

    host->navigate(label, "tolvenar://app/sentinel.html");
    ASSERT_TRUE(wait_until([&] {
      for (const auto& c : all_commands()) {
        if (c.name == "report_sentinel" && c.window == label) return true;
      }
      return false;
    }));
  }
  EXPECT_TRUE(commands_named("report_intruder").empty());
}

// window.close() in one of the program's pages is a close request like the user's (the
// handlers may refuse it); a page of another origin cannot close the window it is shown in.
TEST_F(HostTest, OnlyEmbeddedPagesCloseTheirWindow) {
  ForeignServer server;
  server.pages["/closer.html"] =
      "<!doctype html><script>window.close(); document.title = 'closer';</script>";
  WindowSettings foreign;
  foreign.label = "main";
  foreign.url = server.origin() + "/closer.html";
  open(foreign);
  WebKitWebView* view = host->web_view_of("main");
  ASSERT_TRUE(
      wait_until([&] { return g_strcmp0(webkit_web_view_get_title(view), "closer") == 0; }));

  pages["/share.html"] = {"", "window.close();", "", ""};
  prevent_close_app = true;
  WindowSettings own;
  own.label = "share";
  own.page = "share.html";
  open(own);
  ASSERT_TRUE(wait_until([&] { return !app_events.empty(); }));
  EXPECT_EQ(app_events, std::vector<std::string>{"share:close"});
  EXPECT_TRUE(host->window_exists("share")) << "the handler refused the close";

  prevent_close_app = false;
  own.label = "companion";
  open(own);
  ASSERT_TRUE(wait_until([&] { return !host->window_exists("companion"); }));
  EXPECT_TRUE(host->window_exists("main"));
  for (const auto& event : app_events)
    EXPECT_EQ(event.rfind("main", 0), std::string::npos) << event;
}

// Frames of a page load without the navigation hook being asked (WebKit reports them like
// page navigations) when the window names the hosts of its top frame; the page's own
// script-started navigation is still the hook's, and a refused one never runs. With the
// content filter in place a refused top-frame document is not even requested.
class TopFrameTest : public HostTest {
 protected:
  void frames_load_and_the_top_frame_stays(bool filtered) {
    ForeignServer server;
    server.pages["/frame.html"] = "<!doctype html><p>frame</p>";
    server.pages["/away.html"] = "<!doctype html><title>away</title><img src='/ran.png'>";
    // The page moves itself from a timer of its own, which no user action started (a
    // script the test evaluates counts as one).
    pages["/outer.html"] = {"<iframe src='" + server.origin() + "/frame.html'></iframe>",
                            "window.addEventListener('load', () => "
                            "window.__TOLVENAR__.invoke('report_loaded'));"
                            "setInterval(() => { if (window.go) location.href = window.go; "
                            "window.go = null; }, 20);",
                            "", ""};
    pages["/outer.html"].extra_policy = "; frame-src " + server.origin();  // lets the frame in
    WindowSettings s;
    s.label = "main";
    s.page = "outer.html";
    s.on_navigation = [&](const std::string& url) {
      asked.push_back(url);
      return url.rfind("tolvenar://app/", 0) == 0;
    };
    s.top_frame_hosts = std::vector<std::string>{};  // no http(s) page at all
    s.on_page_load = [&](PageLoad load, const std::string& url) {
      loads.push_back((load == PageLoad::Started ? "started " : "finished ") + url);
    };
    open(s);
    ASSERT_TRUE(wait_for_command("report_loaded"));
    EXPECT_EQ(server.requested, std::vector<std::string>{"/frame.html"});
    for (const auto& url : asked) EXPECT_EQ(url.find("frame.html"), std::string::npos) << url;

    WebKitWebView* view = host->web_view_of("main");
    evaluate(view, "window.go = '" + server.origin() + "/away.html'; true");
    ASSERT_TRUE(wait_until([&] {
      return std::find(asked.begin(), asked.end(), server.origin() + "/away.html") != asked.end();
    }));
    // The refused load ends as one that failed: the window says it finished on its page.
    ASSERT_TRUE(wait_until([&] {
      return std::count(loads.begin(), loads.end(), "finished tolvenar://app/outer.html") == 2;
    }));
    EXPECT_STREQ(webkit_web_view_get_uri(view), "tolvenar://app/outer.html");
    EXPECT_EQ(evaluate(view, "document.querySelectorAll('iframe').length"), "1");
    for (const auto& load : loads) EXPECT_EQ(load.find("away"), std::string::npos) << load;
    for (const auto& url : asked) EXPECT_EQ(url.find("frame.html"), std::string::npos) << url;
    if (filtered) {
      EXPECT_EQ(server.requested, std::vector<std::string>{"/frame.html"});
    } else {
      // Asked when its answer came: the document was requested, but nothing of it ran.
      EXPECT_EQ(server.requested, (std::vector<std::string>{"/frame.html", "/away.html"}));
    }
  }

  // What the window's hooks saw; kept as long as the window.
  std::vector<std::string> asked, loads;
};

TEST_F(TopFrameTest, FrameLoadsAreNotPageNavigations) { frames_load_and_the_top_frame_stays(true); }

// A filter that cannot be made (a file stands where its folder in the cache would be, as
// a cache folder that cannot be written leaves it) changes nothing for the page's frames.
TEST_F(TopFrameTest, FrameLoadsAreNotPageNavigationsWithoutTheFilter) {
  const auto folder =
      std::filesystem::path(g_get_user_cache_dir()) / "com.tolvenar.hosttest" / "content-filters";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder.parent_path());
  std::ofstream(folder) << "not a folder";
  frames_load_and_the_top_frame_stays(false);
  std::filesystem::remove(folder);
}

// A frame of another origin inside an embedded page cannot reach the bridge: it has no API
// and no handler, and cannot dispatch on the embedding document.
TEST_F(HostTest, CrossOriginFrameCannotReachTheBridge) {
  ForeignServer server;
  server.pages["/frame.html"] =
      std::string("<!doctype html><title>-</title><script>") + kProbeScript + "</script>";
  pages["/framed.html"] = {"",
                           "window.addEventListener('message', (e) => "
                           "window.__TOLVENAR__.invoke('report_frame', JSON.parse(e.data)));",
                           "<iframe src='" + server.origin() + "/frame.html'></iframe>",
                           "; frame-src " + server.origin()};
  WindowSettings s;
  s.label = "main";
  s.page = "framed.html";
  open(s);
  ASSERT_TRUE(wait_for_command("report_frame"));
  auto seen = nlohmann::json::parse(commands_named("report_frame")[0].payload);
  EXPECT_EQ(seen["api"], "undefined");
  EXPECT_EQ(seen["handler"], false);
  EXPECT_EQ(seen["parentReached"], false);
  EXPECT_TRUE(commands_named("report_intruder").empty());
}

}  // namespace
}  // namespace tolvenar::host::test
