// The consent page in WebKitGTK, served by the program's own serving code and policy: its
// texts and layout, and its two buttons answering through the command bridge (a stand-in
// bridge records the calls and resolves or refuses them; window.close is recorded).
#include <gtest/gtest.h>

#include <string>

#include "web_harness.h"

namespace tolvenar::pages {
namespace {

// The page is loaded from the program's own scheme rather than from a fake site, so SetUp starts
// no site.
const char* const PAGE = "tolvenar://app/share.html";

// mode: "resolve", "reject" or "none" (no bridge at all).
std::string prelude(const std::string& mode) {
  // window.close is replaced by a counter, so a page that would close itself raises
  // window.__closed instead. In "none" mode the function returns before defining the bridge, which
  // leaves window.__TOLVENAR__ undefined. The bridge is frozen and defined with the defineProperty
  // defaults, non-writable and non-configurable, so page code cannot swap it. invoke logs each
  // call's name and args, then rejects with "refused" in "reject" mode and resolves to null
  // otherwise.
  return R"JS((function () {
  window.__calls = [];
  window.__closed = 0;
  window.close = function () { window.__closed += 1; };
  var mode = ")JS" +
         mode + R"JS(";
  if (mode === "none") return;
  var bridge = {
    invoke: function (name, args) {
      window.__calls.push({ name: name, args: args });
      return mode === "reject" ? Promise.reject(new Error("refused")) : Promise.resolve(null);
    }
  };
  Object.defineProperty(window, "__TOLVENAR__", { value: Object.freeze(bridge) });
})();
)JS";
}

// Each test opens its own window through open(); the fixture holds no site and no shared window.
class SharePageTest : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_DISPLAY(); }

  // Each window gets host "localhost" and the prelude for its mode. open waits until the document
  // is complete and the yes button exists.
  std::unique_ptr<WebWindow> open(const std::string& mode) {
    auto window = std::make_unique<WebWindow>("localhost", prelude(mode));
    window->load(PAGE);
    // This is EXPECT rather than ASSERT, so a page that never gets ready fails the test, but the
    // window is still returned and the later checks run against it.
    EXPECT_EQ(window->wait_for(
                  "document.readyState === 'complete' && !!document.getElementById('yes')", "true"),
              "true");
    return window;
  }
  // Returns script text, not a result. eval later turns it into a JSON array of trimmed texts, one
  // per match in document order, such as ["What's shared","What's never shared"] for ".box h2".
  static std::string text(const std::string& selector) {
    return "Array.from(document.querySelectorAll('" + selector +
           "')).map(function (e) { return e.textContent.trim(); })";
  }
};

TEST_F(SharePageTest, TextsAndLayout) {
  auto w = open("resolve");
  // eval answers with JSON text, which is why string results are compared with their quotes.
  EXPECT_EQ(w->eval("document.title"), "\"Help improve Tolvenar\"");
  EXPECT_EQ(w->eval("document.documentElement.lang"), "\"en\"");
  EXPECT_EQ(w->eval("document.querySelector('meta[name=viewport]').content"),
            "\"width=device-width, initial-scale=1\"");
  EXPECT_EQ(w->eval(text("h1")), R"(["Help improve Tolvenar?"])");
  EXPECT_EQ(
      w->eval(text("body > p")),
      R"(["You can share your finished ARAM Mayhem games to make the tier lists and builds better for everyone. It's off unless you turn it on.",)"
      R"("Each send is checked against your League sign-in so nobody can post fake games. The site keeps only a scrambled code for it, so turning sharing off removes the games you sent.",)"
      R"("You can change this any time from Tolvenar's tray icon: Share match data."])");
  EXPECT_EQ(w->eval(text(".box h2")), R"(["What's shared","What's never shared"])");
  EXPECT_EQ(w->eval(text(".box li")),
            R"(["Champions, items, augments, runes and summoner spells",)"
            R"("Kills, deaths, damage, gold, game length and who won",)"
            R"("Summoner names, Riot IDs or account ids, yours or anyone else's",)"
            R"("Chat, anything outside League, or which player you were"])");
  // The ids come out in document order, so no must come before yes.
  EXPECT_EQ(w->eval("Array.from(document.querySelectorAll('button')).map(function (b) { "
                    "return b.id + ':' + b.textContent; })"),
            R"(["no:No thanks","yes:Share my games"])");

  // The icon is the embedded one, loaded under the page policy.
  EXPECT_EQ(w->wait_for("(function () { var i = document.querySelector('header img'); return "
                        "[i.getAttribute('src'), i.alt, i.complete && i.naturalWidth > 0, "
                        "i.width, i.height, getComputedStyle(i).borderRadius]; })()",
                        R"(["icon.png","",true,40,40,"10px"])"),
            R"(["icon.png","",true,40,40,"10px"])");

  // The colours of the scheme the system prefers (dark unless it prefers light); the
  // buttons side by side, equal, 10 px apart.
  const bool light = w->eval("matchMedia('(prefers-color-scheme: light)').matches") == "true";
  // bg and fg are the page's background and text colours for the preference in force, so the test
  // holds under either desktop setting.
  const std::string bg = light ? "rgb(231, 235, 239)" : "rgb(9, 11, 15)";
  const std::string fg = light ? "rgb(13, 17, 23)" : "rgb(231, 235, 239)";
  EXPECT_EQ(w->eval("(function () { var s = getComputedStyle(document.body); return "
                    "[s.backgroundColor, s.color, s.paddingTop, s.paddingLeft, s.fontSize, "
                    "s.lineHeight]; })()"),
            "[\"" + bg + "\",\"" + fg + "\",\"22px\",\"24px\",\"14px\",\"21px\"]");
  EXPECT_EQ(w->eval("(function () { var h = document.querySelectorAll('.box h2'); return "
                    "[getComputedStyle(h[0]).color, getComputedStyle(h[1]).color]; })()"),
            light ? R"x(["rgb(30, 142, 85)","rgb(176, 58, 58)"])x"
                  : R"x(["rgb(111, 207, 151)","rgb(224, 122, 122)"])x");
  EXPECT_EQ(w->eval("getComputedStyle(document.querySelector('.box')).backgroundColor"),
            light ? "\"rgb(245, 247, 249)\"" : "\"rgb(17, 21, 27)\"");
  // Returns four checks in order: the widths are equal within half a pixel, the gap from no's
  // right edge to yes's left edge is rounded, the tops are equal, and no lies within the window
  // width.
  EXPECT_EQ(w->eval("(function () { var n = document.getElementById('no').getBoundingClientRect(),"
                    " y = document.getElementById('yes').getBoundingClientRect(); return "
                    "[Math.abs(n.width - y.width) < 0.5, Math.round(y.left - n.right), n.top === "
                    "y.top, n.right <= window.innerWidth]; })()"),
            "[true,10,true,true]");
  // The yes button inverts the body: its fill is the text colour fg and its text is the background
  // colour bg.
  EXPECT_EQ(w->eval("(function () { var s = getComputedStyle(document.getElementById('yes')); "
                    "return [s.backgroundColor, s.color, s.borderTopLeftRadius, s.fontWeight]; "
                    "})()"),
            "[\"" + fg + "\",\"" + bg + "\",\"8px\",\"600\"]");
  // No thanks has a transparent fill, reported as rgba(0, 0, 0, 0).
  EXPECT_EQ(w->eval("getComputedStyle(document.getElementById('no')).backgroundColor"),
            "\"rgba(0, 0, 0, 0)\"");
}

// The colour table of both schemes and the remaining look rules: the desktop's dark
// preference reaches the page as prefers-color-scheme.
TEST_F(SharePageTest, LookInBothSchemes) {
  // One row per preference lists every colour the page uses under it; gold is the same in both.
  struct Scheme {
    bool dark;
    std::string bg, panel, text, muted, line, gold, positive, negative;
  };
  const std::vector<Scheme> schemes = {
      {true, "rgb(9, 11, 15)", "rgb(17, 21, 27)", "rgb(231, 235, 239)", "rgb(139, 149, 161)",
       "rgb(34, 42, 51)", "rgb(216, 178, 90)", "rgb(111, 207, 151)", "rgb(224, 122, 122)"},
      {false, "rgb(231, 235, 239)", "rgb(245, 247, 249)", "rgb(13, 17, 23)", "rgb(86, 96, 107)",
       "rgb(207, 214, 221)", "rgb(216, 178, 90)", "rgb(30, 142, 85)", "rgb(176, 58, 58)"},
  };
  for (const Scheme& s : schemes) {
    // The preference object lives for the whole loop body, so the window opened next starts under
    // it. The ASSERT stops the iteration if the page does not see it, since every colour below
    // depends on it.
    const ScopedDarkPreference preference(s.dark);
    auto w = open("resolve");
    ASSERT_EQ(w->eval("matchMedia('(prefers-color-scheme: dark)').matches"),
              s.dark ? "true" : "false");
    // Builds JSON array text without escaping. out.size() > 1 tells a later element from the
    // first, because out is just "[" before it. Callers escape inner quotes themselves, so the
    // font-family entry's \\\" becomes \" in the expected text, which matches how eval encodes the
    // quoted font names.
    const auto json = [](const std::vector<std::string>& values) {
      std::string out = "[";
      for (const auto& v : values) out += (out.size() > 1 ? ",\"" : "\"") + v + "\"";
      return out + "]";
    };
    // Body, paragraphs and footnote.
    EXPECT_EQ(
        w->eval("(function () { var b = getComputedStyle(document.body), "
                "p = getComputedStyle(document.querySelector('body > p')), "
                "f = getComputedStyle(document.querySelector('body > p:last-of-type')); "
                "return [b.backgroundColor, b.color, b.fontFamily, p.color, f.color, "
                "f.fontSize]; })()"),
        json({s.bg, s.text, "\\\"Segoe UI Variable\\\", \\\"Segoe UI\\\", system-ui, sans-serif",
              s.muted, s.muted, "12px"}));
    // The boxes.
    EXPECT_EQ(
        w->eval("Array.from(document.querySelectorAll('.box')).map(function (e) { "
                "var c = getComputedStyle(e); return [c.backgroundColor, c.borderTopWidth, "
                "c.borderTopStyle, c.borderTopColor, c.borderTopLeftRadius, c.paddingTop, "
                "c.paddingLeft, getComputedStyle(e.querySelector('h2')).color].join('|'); })"),
        "[\"" + s.panel + "|1px|solid|" + s.line + "|10px|10px|14px|" + s.positive + "\",\"" +
            s.panel + "|1px|solid|" + s.line + "|10px|10px|14px|" + s.negative + "\"]");
    // The buttons: "No thanks" outlined, "Share my games" filled with the text colour; the
    // gold focus ring.
    EXPECT_EQ(w->eval("['no', 'yes'].map(function (id) { var c = "
                      "getComputedStyle(document.getElementById(id)); return [c.backgroundColor, "
                      "c.color, c.borderTopColor, c.borderTopLeftRadius, c.paddingTop, "
                      "c.paddingLeft, c.fontWeight].join('|'); })"),
              "[\"rgba(0, 0, 0, 0)|" + s.text + "|" + s.line + "|8px|9px|14px|600\",\"" + s.text +
                  "|" + s.bg + "|" + s.text + "|8px|9px|14px|600\"]");
    // The ring is read from its rule: whether a focused button shows it depends on the
    // window having the focus, which a shared test display does not promise.
    EXPECT_EQ(
        w->eval(
            "(function () { var rule = [].concat.apply([], [].map.call(document.styleSheets, "
            "function (s) { return [].slice.call(s.cssRules); })).find(function (r) { return "
            "r.selectorText === 'button:focus-visible'; }); var b = "
            "document.createElement('button'); b.style.cssText = rule.style.cssText; "
            "document.body.appendChild(b); var c = getComputedStyle(b); var out = [c.outlineStyle, "
            "c.outlineWidth, c.outlineColor, c.outlineOffset]; b.remove(); return out; })()"),
        json({"solid", "2px", s.gold, "2px"}));
  }
}

// Each button must send exactly one share_choice call whose enabled flag matches it.
TEST_F(SharePageTest, ButtonsAnswerThroughShareChoice) {
  struct Case {
    const char* button;
    const char* calls;
  };
  for (const Case c : {Case{"yes", R"([{"name":"share_choice","args":{"enabled":true}}])"},
                       Case{"no", R"([{"name":"share_choice","args":{"enabled":false}}])"}}) {
    auto w = open("resolve");
    w->eval(std::string("document.getElementById('") + c.button + "').click()");
    // wait_for polls until the recorded calls equal the expected JSON, so a second call or a wrong
    // flag shows up as a mismatch.
    EXPECT_EQ(w->wait_for("window.__calls", c.calls), c.calls);
    // Accepted (the answer settled before the calls could be read back): the program
    // closes the window; the page does nothing more.
    EXPECT_EQ(w->eval("window.__closed"), "0");
  }
}

// In "reject" mode the call is made once and refused, and the page then closes itself. With no
// bridge nothing is recorded and the page still closes. Both buttons behave the same in each case.
TEST_F(SharePageTest, RefusedCallOrMissingBridgeClosesThePage) {
  for (const char* button : {"yes", "no"}) {
    auto refused = open("reject");
    refused->eval(std::string("document.getElementById('") + button + "').click()");
    // wait_for is needed because the close follows the rejected promise, not the click itself.
    EXPECT_EQ(refused->wait_for("window.__closed", "1"), "1") << button;
    EXPECT_EQ(refused->eval("window.__calls.length"), "1");

    auto bare = open("none");
    // Confirms the "none" prelude left no bridge before the click.
    EXPECT_EQ(bare->eval("typeof window.__TOLVENAR__"), "\"undefined\"");
    bare->eval(std::string("document.getElementById('") + button + "').click()");
    EXPECT_EQ(bare->wait_for("window.__closed", "1"), "1") << button;
    EXPECT_EQ(bare->eval("window.__calls.length"), "0");
  }
}

}  // namespace
}  // namespace tolvenar::pages
