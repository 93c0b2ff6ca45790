// Every program page fits the window it is shown in, with the fonts of a stock desktop
// (DejaVu): at each size its window has, with representative content shown, the page does not
// scroll and every control and every piece of text lies inside the viewport.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_data.h"
#include "web_harness.h"

namespace tolvenar::pages {
namespace {

// What lies outside the viewport, or makes the page scroll: an empty list when it all fits.
// Text is measured by its own line boxes (a range over each text node), controls by their
// boxes; an element that hides its overflow must not cut its text either.
// With `down` true the page may be longer than the window and is checked sideways only.
std::string outside(bool down) {
  return std::string("(function (down) {") + R"JS(
  var w = window.innerWidth, h = down ? Infinity : window.innerHeight, out = [];
  var root = document.scrollingElement || document.documentElement;
  if (root.scrollHeight > h) out.push("page " + root.scrollHeight + " px high in " + h);
  if (root.scrollWidth > w) out.push("page " + root.scrollWidth + " px wide in " + w);
  function shown(e) {
    for (; e && e.nodeType === 1; e = e.parentElement) {
      var s = getComputedStyle(e);
      if (s.display === "none" || s.visibility === "hidden") return false;
    }
    return true;
  }
  function name(e) {
    var t = (e.textContent || e.placeholder || e.tagName).trim().replace(/\s+/g, " ");
    return e.tagName.toLowerCase() + " \"" + t.slice(0, 40) + "\"";
  }
  function check(e, r) {
    if (r.width === 0 && r.height === 0) return;
    if (r.left < -0.5 || r.top < -0.5 || r.right > w + 0.5 || r.bottom > h + 0.5) {
      out.push(name(e) + " at " + [r.left, r.top, r.right, r.bottom].map(Math.round).join(","));
    }
  }
  document.querySelectorAll("button, input, select, textarea, a[href]").forEach(function (e) {
    if (shown(e)) check(e, e.getBoundingClientRect());
  });
  var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (var n = walker.nextNode(); n; n = walker.nextNode()) {
    var e = n.parentElement;
    if (!n.textContent.trim() || !shown(e) || /^(SCRIPT|STYLE)$/.test(e.tagName)) continue;
    var range = document.createRange();
    range.selectNodeContents(n);
    Array.from(range.getClientRects()).forEach(function (r) { check(e, r); });
    var s = getComputedStyle(e);
    if (s.overflowX !== "visible" && e.scrollWidth > e.clientWidth + 1) out.push(name(e) + " cut");
  }
  return out;
})JS" + std::string(")(") +
         (down ? "true" : "false") + ")";
}

struct Size {
  int width, height;
};

class PageFitTest : public SitePageTest {
 protected:
  void SetUp() override {
    SitePageTest::SetUp();
    if (IsSkipped()) return;
    serve_page_data(*site);
  }

  // Shows the page at each size and checks it after `show` ran and `ready` holds; a view
  // whose length follows its data (`down`) may scroll down but never sideways.
  void expect_fits(const std::string& page, const std::string& entry, std::vector<Size> sizes,
                   const std::string& what, const std::string& show, const std::string& ready,
                   bool down = false) {
    for (const Size& size : sizes) {
      open_page(page, entry);
      ASSERT_TRUE(window->resize(size.width, size.height)) << page;
      if (!show.empty()) window->eval(show + ", true");
      ASSERT_EQ(window->wait_for(ready, "true"), "true") << page << " " << what;
      EXPECT_EQ(window->eval(outside(down)), "[]")
          << page << " " << what << " at " << size.width << "x" << size.height;
    }
  }
};

// The consent window's inner size.
TEST_F(PageFitTest, ConsentPageInItsWindow) {
  expect_fits("share.html", "close", {{460, 560}}, "consent", "",
              "!!document.getElementById('yes') && document.fonts.status === 'loaded'");
}

// The companion window at its default and its minimum inner size, in each of its views. The
// start, champion select and game-over views fit whole; the in-game view (eight ranked
// augments, items, the live block) and the review (a chart and the turning points) are as
// long as their data and scroll down, but nothing in them sticks out sideways.
TEST_F(PageFitTest, CompanionPageAtItsDefaultAndMinimumSizes) {
  const std::vector<Size> sizes = {{400, 600}, {320, 420}};
  const struct {
    std::string what, show, ready;
    bool down;
  } views[] = {
      {"at start", "", "document.querySelectorAll('#view .note').length === 1", false},
      {"champion select",
       R"(window.showPick({"allies":[86,999,238],"mine":103,"bench":[21,99,103,5555,777]}))",
       "document.querySelectorAll('#view .row').length === 3", false},
      {"game over", "window.showOver()", "document.querySelector('h1').textContent === 'Game over'",
       false},
      {"in game",
       "window.showGame(" +
           game(R"(,"t":30,"level":7,"items":[1001],"taken":[2],"gold":1400,)"
                R"("enemies":[{"champ":"Lux","items":[3089]},{"champ":"Zed","items":[]}],)"
                R"("live":{"win":0.35,"ffLine":0.3,"ffHint":true,)"
                R"("history":[[0,0.5],[60,0.45],[120,0.35]]})") +
           ")",
       "document.querySelectorAll('#aug-list .row').length === 8 && "
       "!!document.querySelector('#items-box .item') && !!document.querySelector('#live svg')",
       true},
      {"review",
       R"(window.showReview({"ffFrom":120,"points":[[0,0.5],[300,0.3],[600,0.6]],)"
       R"("result":"Win","turns":[{"after":0.3,"before":0.5,"from":65.9,"kills":-3,"to":125,)"
       R"("towers":-1},{"after":0.62,"before":0.3,"from":300,"kills":4,"to":600,"towers":0}]}))",
       "document.querySelectorAll('svg').length === 1", true},
  };
  for (const auto& v : views)
    expect_fits("companion.html", "showReview", sizes, v.what, v.show, v.ready, v.down);
}

// The overlay window at scale 1 with a full build card.
TEST_F(PageFitTest, OverlayPageInItsWindow) {
  expect_fits("overlay.html", "showBuild", {{290, 560}}, "build",
              "window.showBuild({\"site\":\"" + site->origin() +
                  "\",\"patch\":\"25.S1.3\",\"build\":" + overlay_build(site->origin()) + "})",
              "!document.getElementById('card').hidden");
}

}  // namespace
}  // namespace tolvenar::pages
