/*
 * Loads pages from a fake HTTPS site into a WebWindow and checks the behaviour the program adds to
 * site pages. On the site's host it marks the document with data-app "linux" and maps Ctrl+1 to
 * Ctrl+7 to section paths on the same host. Ctrl+Shift+C copies the address and shows a "Link
 * copied" pill, and an offline pill stays up while the connection is down. On any other host it
 * adds none of this. Each test gets a new FakeSite serving one plain page at every path, and
 * open() waits until location.href equals the requested URL. Keys arrive as synthetic keydown
 * events.
 */
#include <gtest/gtest.h>

#include "net/http.h"
#include "web_harness.h"

namespace tolvenar::pages {
namespace {

// The page carries no script of its own, so the platform mark, the pills and the key handling seen
// in these tests come from outside it.
const char* const SITE_PAGE = "<!doctype html><title>site</title><body><p>site page</p></body>";

// Dispatches a keydown on the window; true when the page's default action was suppressed.
std::string press(WebWindow& window, const std::string& init) {
  // cancelable is needed for preventDefault to take effect. dispatchEvent then returns false when
  // a handler prevented the default, and the leading ! turns that into "true". Fields in init
  // override the defaults through Object.assign.
  return window.eval(
      "!window.dispatchEvent(new KeyboardEvent('keydown', Object.assign("
      "{cancelable: true, bubbles: true}, " +
      init + ")))");
}

class SiteScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    site = std::make_unique<fakes::FakeSite>();
    // Every section path is served so a shortcut's navigation lands on a real document; /x is
    // where each test starts.
    for (const char* path :
         {"/", "/tier-list", "/simulator", "/patches", "/pbe", "/champions", "/kitchen", "/x"})
      site->set_document(path, SITE_PAGE, "text/html; charset=utf-8");
  }
  std::string site_url(const std::string& path, const std::string& host = "localhost") const {
    return "https://" + host + ":" + std::to_string(site->port()) + path;
  }
  // Opens a page in a fresh window and waits until its document is ready.
  std::unique_ptr<WebWindow> open(const std::string& url, const std::string& extra = "") {
    // extra is appended to TEST_PRELUDE so a test can set flags such as window.__online or
    // window.__fast.
    auto window = std::make_unique<WebWindow>("localhost", std::string(TEST_PRELUDE) + extra);
    window->trust(*site);
    window->load(url);
    // Waiting for location.href to equal the requested URL also catches a page that redirected
    // elsewhere; the URL is JSON-encoded because eval returns it that way.
    EXPECT_EQ(window->wait_for("document.readyState === 'complete' && location.href",
                               to_compact(Json(url))),
              to_compact(Json(url)));
    return window;
  }
  // SITE_PAGE's body holds only a p element, so any div child is one the site script added.
  std::string pills(WebWindow& w) {
    return w.eval(
        "Array.from(document.body.children).filter(e => e.tagName === 'DIV')"
        ".map(e => e.textContent)");
  }

  std::unique_ptr<fakes::FakeSite> site;
};

TEST_F(SiteScriptTest, MarksThePlatformOnSitePages) {
  auto window = open(site_url("/x"));
  EXPECT_EQ(window->eval("document.documentElement.dataset.app"), "\"linux\"");
  EXPECT_EQ(pills(*window), "[]");
}

TEST_F(SiteScriptTest, SectionShortcutsNavigateOnTheSameHost) {
  auto window = open(site_url("/x"));
  const std::vector<std::pair<std::string, std::string>> sections = {
      {"2", "/tier-list"}, {"3", "/simulator"}, {"4", "/patches"}, {"5", "/pbe"},
      {"6", "/champions"}, {"7", "/kitchen"},   {"1", "/"}};
  // The list ends with "1", so the last press leaves /kitchen for / and every press changes the
  // URI. Waiting for readyState complete before the next press keeps each keydown on a loaded
  // page.
  for (const auto& [key, path] : sections) {
    EXPECT_EQ(press(*window, "{key: '" + key + "', ctrlKey: true}"), "true") << key;
    EXPECT_TRUE(window->wait_until([&] { return window->uri() == site_url(path); })) << key;
    window->wait_for("document.readyState", "\"complete\"");
  }
}

TEST_F(SiteScriptTest, OtherCombinationsAreLeftToThePage) {
  auto window = open(site_url("/x"));
  for (const std::string init :
       {"{key: '8', ctrlKey: true}", "{key: '0', ctrlKey: true}",
        "{key: '2', ctrlKey: true, altKey: true}", "{key: '2', ctrlKey: true, metaKey: true}",
        "{key: '2', ctrlKey: true, shiftKey: true}", "{key: '@', ctrlKey: true, shiftKey: true}",
        "{key: '2'}", "{key: 'c', ctrlKey: true}", "{key: 'C', shiftKey: true}",
        "{key: 'v', ctrlKey: true, shiftKey: true}"}) {
    EXPECT_EQ(press(*window, init), "false") << init;
  }
  EXPECT_EQ(window->eval("window.__copied === undefined"), "true");
  // Fifty throwaway evals give a wrongly started navigation time to show in the URI before it is
  // read.
  for (int i = 0; i < 50; ++i) window->eval("1");
  EXPECT_EQ(window->uri(), site_url("/x"));
}

TEST_F(SiteScriptTest, CtrlShiftCCopiesTheAddressAndShowsAPill) {
  auto window = open(site_url("/x?y=1#z"), "window.__fast = true;");
  // Pills come and go faster than a test can look (timers run fast here): record them.
  window->eval(
      "(window.__seen = [], new MutationObserver(ms => ms.forEach(m => {"
      "  m.addedNodes.forEach(n => __seen.push(['add', n.textContent, n.style.zIndex,"
      "                                         n.style.position, n.style.bottom]));"
      "  m.removedNodes.forEach(n => __seen.push(['remove', n.textContent]));"
      "})).observe(document.body, {childList: true}), true)");
  // One pill means one addition, fixed 16px from the bottom at the highest 32-bit z-index,
  // followed by its removal.
  const std::string one_pill = R"("[[\"add\",\"Link copied\",\"2147483647\",\"fixed\",\"16px\"],)"
                               R"([\"remove\",\"Link copied\"]]")";
  // Both the upper- and lower-case key must trigger the copy.
  for (const char* key : {"C", "c"}) {
    window->eval("(window.__copied = undefined, window.__seen.length = 0, true)");
    EXPECT_EQ(press(*window, std::string("{key: '") + key + "', ctrlKey: true, shiftKey: true}"),
              "true");
    // The copied address keeps the query and the fragment.
    EXPECT_EQ(window->eval("window.__copied"), to_compact(Json(site_url("/x?y=1#z"))));
    EXPECT_EQ(window->wait_for("JSON.stringify(window.__seen)", one_pill), one_pill) << key;
    EXPECT_EQ(window->eval("window.__delays.includes(1600)"), "true");
  }
  window->eval("(window.__clipboardFails = true, window.__seen.length = 0, true)");
  // When the clipboard fails, the keystroke is still consumed, but no pill is added or removed
  // over the following twenty evals.
  EXPECT_EQ(press(*window, "{key: 'C', ctrlKey: true, shiftKey: true}"), "true");
  for (int i = 0; i < 20; ++i) window->eval("1");
  EXPECT_EQ(window->eval("window.__seen.length"), "0");
}

TEST_F(SiteScriptTest, OfflinePillFollowsTheConnection) {
  auto window = open(site_url("/x"), "window.__online = false;");
  const std::string offline = "[\"You're offline. Pages you've already opened still work.\"]";
  EXPECT_EQ(pills(*window), offline);
  EXPECT_EQ(window->eval("document.body.lastElementChild.style.bottom"), "\"16px\"");
  window->eval("(window.__online = true, window.dispatchEvent(new Event('online')), true)");
  EXPECT_EQ(pills(*window), "[]");
  window->eval("(window.__online = false, window.dispatchEvent(new Event('offline')), true)");
  EXPECT_EQ(pills(*window), offline);
  // A repeated offline event must not add a second pill.
  window->eval("window.dispatchEvent(new Event('offline')), true");
  EXPECT_EQ(pills(*window), offline);  // still a single pill
}

TEST_F(SiteScriptTest, DoesNothingOnForeignHosts) {
  // The site's domain is "localhost"; the same server reached as 127.0.0.1 is foreign.
  auto window = open(site_url("/x", "127.0.0.1"), "window.__online = false;");
  EXPECT_EQ(window->eval("document.documentElement.hasAttribute('data-app')"), "false");
  EXPECT_EQ(pills(*window), "[]");
  EXPECT_EQ(press(*window, "{key: '2', ctrlKey: true}"), "false");
  EXPECT_EQ(press(*window, "{key: 'C', ctrlKey: true, shiftKey: true}"), "false");
  EXPECT_EQ(window->uri(), site_url("/x", "127.0.0.1"));
}

}  // namespace
}  // namespace tolvenar::pages
