/*
 * Tests the loader page, which probes the configured site's /data/app-status.json and then either
 * replaces itself with the site page or shows an offline screen. The fixture saves the site config
 * before each test and restores it afterwards. Each test points the config at a live FakeSite, or
 * at a port whose site was already destroyed, and loads a loader URL built by main_page_url. It
 * then waits on page state or on the address. Timers are steered through the TEST_PRELUDE hooks:
 * delays listed in window.__hold never run, window.__delays records each requested delay, and
 * window.__fast speeds timers up.
 */
#include <gtest/gtest.h>

#include "main/setup.h"
#include "net/http.h"
#include "web_harness.h"

namespace tolvenar::pages {
namespace {

// Served at every page path; its single <p> text is how a test tells the site page from the
// loader.
const char* const SITE_PAGE = "<!doctype html><title>site</title><p>site page</p>";

// The loader's own timers, the probe's 8 s limit and the 15 s to the next try, are recorded
// but never run: the tests below are about neither, and a busy machine could bring either
// into play (a slow probe given up, a next try that shows the spinner mid-test).
const std::string HOLD_TIMERS = std::string(TEST_PRELUDE) + "window.__hold = [8000, 15000];";

class LoaderPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    // Tests change the global site config through use_site, so it is saved here and restored in
    // TearDown to keep it from leaking into later tests.
    previous = site_config();
  }
  void TearDown() override { set_site_config(previous); }

  // The site at https://localhost:<port> with a few pages.
  std::unique_ptr<fakes::FakeSite> start_site(unsigned port = 0) {
    // A fixed port lets a test bring a site back at the same origin the loader already uses; the
    // default is passed through to FakeSite unchanged.
    auto site = std::make_unique<fakes::FakeSite>(port);
    // This is the probe target; the loader only needs an answer, not this body (see
    // AnErrorStatusStillCountsAsReachable).
    site->set_document("/data/app-status.json", R"({"livePatch":"25.1"})");
    // The percent-encoded path is the UTF-8 form of "café", which the loader is expected to
    // produce from the raw path.
    for (const char* path : {"/", "/tier-list", "/caf%C3%A9"})
      site->set_document(path, SITE_PAGE, "text/html; charset=utf-8");
    return site;
  }
  std::string origin(unsigned port) const { return "https://localhost:" + std::to_string(port); }
  void use_site(unsigned port, const std::string& cert) { set_site_config({origin(port), cert}); }

  static std::string loader(const std::optional<std::string>& path,
                            const std::optional<std::string>& patch) {
    // Either argument may be absent; the helper only prefixes the app scheme to main_page_url's
    // result.
    return "tolvenar://app/" + main_page_url(path, patch);
  }
  static std::string shown(WebWindow& w, const char* id) {
    // Gives "true" when the element is not hidden, as the JavaScript boolean text eval returns.
    return w.eval(std::string("!document.getElementById('") + id + "').hidden");
  }

  SiteConfig previous;
};

TEST_F(LoaderPageTest, OpensTheRememberedPageOrTheRootAndLeavesNoHistory) {
  auto site = start_site();
  use_site(site->port(), site->cert_file());
  struct Case {
    std::optional<std::string> path;
    std::string opened;
  };
  // The path is kept with its query when it starts with '/'. It falls back to the root when
  // absent, empty or lacking the leading slash, as with "tier-list". Raw UTF-8 is percent-encoded.
  const std::vector<Case> cases = {
      {std::nullopt, "/"}, {"/tier-list?x=1", "/tier-list?x=1"}, {"tier-list", "/"},
      {"", "/"},           {"/caf\xC3\xA9", "/caf%C3%A9"},
  };
  for (const auto& c : cases) {
    // A fresh window per case keeps history.length about this one load.
    WebWindow window("localhost", HOLD_TIMERS);
    // The fake site's certificate must be trusted before the loader can reach it over https.
    window.trust(*site);
    window.load(loader(c.path, "25.1"));
    const std::string expected = origin(site->port()) + c.opened;
    EXPECT_TRUE(window.wait_until([&] { return window.uri() == expected; })) << window.uri();
    EXPECT_EQ(
        window.wait_for("document.querySelector('p') && document.querySelector('p').textContent",
                        "\"site page\""),
        "\"site page\"");
    // The loader replaced itself: it is not in the window's history.
    EXPECT_EQ(window.eval("history.length"), "1");
  }
  // One GET of the status document across all the cases is enough to show the loader probed.
  bool probed = false;
  for (const auto& request : site->requests())
    probed = probed || (request.method == "GET" && request.path() == "/data/app-status.json");
  EXPECT_TRUE(probed);
}

// The look of the offline screen in both colour schemes; the desktop's dark preference
// reaches the page as prefers-color-scheme.
TEST_F(LoaderPageTest, LookInBothSchemes) {
  unsigned port;
  {
    // The site exists only inside this scope, so the port is known but nothing answers on it, and
    // the loader lands offline.
    auto gone = start_site();
    port = gone->port();
  }
  use_site(port, "");
  struct Scheme {
    bool dark;
    std::string bg, text, muted, line;
  };
  const std::vector<Scheme> schemes = {
      {true, "rgb(9, 11, 15)", "rgb(231, 235, 239)", "rgb(139, 149, 161)", "rgb(34, 42, 51)"},
      {false, "rgb(231, 235, 239)", "rgb(13, 17, 23)", "rgb(86, 96, 107)", "rgb(207, 214, 221)"},
  };
  const std::string accent = "rgb(216, 178, 90)";
  for (const Scheme& s : schemes) {
    // The preference must outlive the window so the page sees it as prefers-color-scheme.
    const ScopedDarkPreference preference(s.dark);
    WebWindow w("localhost", HOLD_TIMERS);
    w.load(loader(std::nullopt, std::nullopt));
    ASSERT_EQ(w.wait_for("!document.getElementById('offline').hidden", "true"), "true");
    ASSERT_EQ(w.eval("matchMedia('(prefers-color-scheme: dark)').matches"),
              s.dark ? "true" : "false");
    // Joins the chosen computed properties with '|' into one string; eval returns it quoted, hence
    // text(). For example, "440px|center" is compared as "\"440px|center\"".
    const auto style = [&](const std::string& selector, const std::string& properties) {
      return w.eval("(function () { var c = getComputedStyle(document.querySelector('" + selector +
                    "')); return [" + properties + "].join('|'); })()");
    };
    const auto text = [](const std::string& joined) { return "\"" + joined + "\""; };
    EXPECT_EQ(style("html", "c.colorScheme"), text(s.dark ? "dark" : "light"));
    EXPECT_EQ(style("body",
                    "c.backgroundColor, c.color, c.fontSize, c.lineHeight, c.marginTop, "
                    "c.boxSizing, c.display, c.alignItems, c.justifyContent"),
              text(s.bg + "|" + s.text + "|15px|22.5px|0px|border-box|flex|center|center"));
    EXPECT_EQ(style("main", "c.width, c.textAlign"), text("440px|center"));
    EXPECT_EQ(style("img", "c.width, c.height, c.borderTopLeftRadius"), text("72px|72px|16px"));
    EXPECT_EQ(style("h1", "c.fontSize, c.fontWeight, c.marginTop, c.marginBottom"),
              text("20px|600|16px|4px"));
    EXPECT_EQ(style("#msg", "c.color, c.marginBottom"), text(s.muted + "|20px"));
    EXPECT_EQ(style("#retry",
                    "c.backgroundColor, c.color, c.borderTopStyle, "
                    "c.borderTopLeftRadius, c.paddingTop, c.paddingLeft, c.cursor, "
                    "c.fontSize"),
              text(s.text + "|" + s.bg + "|none|8px|8px|18px|pointer|15px"));
    EXPECT_EQ(style("footer",
                    "c.position, c.bottom, c.left, c.right, c.color, c.fontSize, "
                    "c.textAlign"),
              text("fixed|12px|16px|16px|" + s.muted + "|11px|center"));
    EXPECT_EQ(style(".spinner",
                    "c.width, c.height, c.marginTop, c.borderTopWidth, "
                    "c.borderTopColor, c.borderRightColor, c.animationDuration, "
                    "c.animationTimingFunction, c.animationIterationCount"),
              text("22px|22px|20px|2px|" + s.text + "|" + s.line + "|0.8s|linear|infinite"));
    // The loading part is gone entirely while the offline screen shows.
    EXPECT_EQ(style("#loading", "c.display"), text("none"));
    // The keyboard focus ring, read from its rule: whether a button shows it depends on the
    // window having the focus, which a shared test display does not promise.
    EXPECT_EQ(w.eval("(function () { var rule = [].concat.apply([], "
                     "[].map.call(document.styleSheets, function (s) { return "
                     "[].slice.call(s.cssRules); })).find(function (r) { return r.selectorText === "
                     "'button:focus-visible'; }); var b = document.createElement('button'); "
                     "b.style.cssText = rule.style.cssText; document.body.appendChild(b); var c = "
                     "getComputedStyle(b); var out = [c.outlineStyle, c.outlineWidth, "
                     "c.outlineColor, c.outlineOffset]; b.remove(); return out.join('|'); })()"),
              text("solid|2px|" + accent + "|2px"));
  }
}

TEST_F(LoaderPageTest, AnErrorStatusStillCountsAsReachable) {
  auto site = start_site();
  // A 503 still proves the site answered, so the loader should open the page anyway.
  site->fail_with_status("/data/app-status.json", 503);
  use_site(site->port(), site->cert_file());
  WebWindow window("localhost", HOLD_TIMERS);
  window.trust(*site);
  window.load(loader("/tier-list", std::nullopt));
  EXPECT_TRUE(
      window.wait_until([&] { return window.uri() == origin(site->port()) + "/tier-list"; }));
}

TEST_F(LoaderPageTest, OfflineScreenTextsAndTryAgain) {
  unsigned port;
  std::string cert;
  {
    auto gone = start_site();
    port = gone->port();
    cert = gone->cert_file();
  }
  use_site(port, cert);
  struct Case {
    std::optional<std::string> patch;
    std::string message;
  };
  const std::string plain = "Tolvenar will open as soon as your connection is back.";
  // Both nullopt and an empty patch give the plain message. A markup-like patch must come out as
  // literal text, which the check for zero child elements under #msg confirms.
  const std::vector<Case> cases = {
      {std::nullopt, plain},
      {"", plain},
      {"25.1", "Last seen patch 25.1. " + plain},
      {"<b>x</b>", "Last seen patch <b>x</b>. " + plain},
  };
  for (const auto& c : cases) {
    WebWindow window("localhost", HOLD_TIMERS);
    window.load(loader(std::nullopt, c.patch));
    EXPECT_EQ(window.wait_for("!document.getElementById('offline').hidden", "true"), "true");
    EXPECT_EQ(shown(window, "loading"), "false");
    EXPECT_EQ(window.eval("document.getElementById('msg').textContent"),
              to_compact(Json(c.message)));
    EXPECT_EQ(window.eval("document.querySelectorAll('#msg *').length"), "0");
    EXPECT_EQ(window.eval("document.querySelector('h1').textContent"), "\"You're offline\"");
    EXPECT_EQ(window.eval("document.getElementById('retry').textContent"), "\"Try again\"");
    // The site script does nothing on the loader page.
    EXPECT_EQ(window.eval("document.documentElement.hasAttribute('data-app')"), "false");
  }

  // The site comes back: "Try again" opens it (the next automatic try never comes here).
  WebWindow window("localhost", HOLD_TIMERS);
  window.load(loader("/tier-list", std::nullopt));
  ASSERT_EQ(window.wait_for("!document.getElementById('offline').hidden", "true"), "true");
  // Exactly one next try was scheduled after the failure, and it is held, so only the button can
  // start another.
  EXPECT_EQ(window.eval("window.__delays.filter(d => d === 15000).length"), "1");
  // Same port, so the origin the loader was given now answers.
  auto site = start_site(port);
  window.trust(*site);
  // The trailing ", true" makes eval return a simple value instead of the click's result.
  window.eval("document.getElementById('retry').click(), true");
  EXPECT_TRUE(window.wait_until([&] { return window.uri() == origin(port) + "/tier-list"; }))
      << window.uri();
}

// The first probe requests one 8000 delay. The online event must start a second probe without
// waiting for the held 15000 try, which shows as a second 8000. The site is still gone, so the
// offline screen returns.
TEST_F(LoaderPageTest, OnlineEventStartsAnAttemptAtOnce) {
  unsigned port;
  {
    auto gone = start_site();
    port = gone->port();
  }
  use_site(port, "");
  // The next automatic try never comes: a second probe can only come from the event.
  WebWindow window("localhost", HOLD_TIMERS);
  window.load(loader(std::nullopt, std::nullopt));
  ASSERT_EQ(window.wait_for("!document.getElementById('offline').hidden", "true"), "true");
  EXPECT_EQ(window.eval("window.__delays.filter(d => d === 8000).length"), "1");
  window.eval("window.dispatchEvent(new Event('online')), true");
  EXPECT_EQ(window.wait_for("window.__delays.filter(d => d === 8000).length", "2"), "2");
  EXPECT_EQ(window.wait_for("!document.getElementById('offline').hidden", "true"), "true");
}

TEST_F(LoaderPageTest, AHangingProbeIsAbortedAfter8sAndRetried15sLater) {
  auto site = start_site();
  // The probe request gets no answer, so only the 8 s limit can end it.
  site->fail_with_silence("/data/app-status.json");
  use_site(site->port(), site->cert_file());
  // Timers run 100 times faster; their requested delays are recorded.
  WebWindow window("localhost", std::string(TEST_PRELUDE) + "window.__fast = true;");
  window.trust(*site);
  window.load(loader(std::nullopt, std::nullopt));
  EXPECT_EQ(window.wait_for("!document.getElementById('offline').hidden", "true"), "true");
  // The sequence is the probe limit firing, the 15 s wait and then a new probe with its own limit,
  // traced in request order.
  EXPECT_EQ(window.wait_for("JSON.stringify(window.__delays.slice(0, 3))", "\"[8000,15000,8000]\""),
            "\"[8000,15000,8000]\"");
  // The site answers again; from the next try on, the probe is not given up (on a busy
  // machine the answer may take longer than the fast limit).
  site->clear_failure("/data/app-status.json");
  // From here only the probe limit is held. The 15000 retry still runs, and its probe can wait as
  // long as the answer takes.
  window.eval("(window.__hold = [8000], true)");
  // Reaching the root shows the retry after the site recovered succeeded.
  EXPECT_TRUE(window.wait_until([&] { return window.uri() == origin(site->port()) + "/"; }));
}

}  // namespace
}  // namespace tolvenar::pages
