// The overlay page in WebKitGTK under the served policy: the build card, pick mode, taken
// marks and the "take_augment" command sent by a click on an augment.
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/json.h"
#include "page_data.h"
#include "web_harness.h"

namespace tolvenar::pages {
namespace {

class OverlayPageTest : public SitePageTest {
 protected:
  void SetUp() override {
    SitePageTest::SetUp();
    if (IsSkipped()) return;
    // A 1 x 1 transparent PNG.
    gsize size = 0;
    guchar* png = g_base64_decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5Erk"
        "Jggg==",
        &size);
    site->set_document("/icons/ok.png", std::string(reinterpret_cast<char*>(png), size),
                       "image/png");
    g_free(png);
    open_page("overlay.html", "showBuild");
  }

  // A full build entry; `extra` is spliced into the entry's JSON object.
  Json build(const std::string& extra = "") const {
    return Json::parse(overlay_build(site->origin(), extra));
  }
  std::string show(const Json& entry, const std::string& patch = "\"25.S1.3\"") {
    return window->eval("window.showBuild({\"site\":" + to_compact(Json(site->origin())) +
                        ",\"patch\":" + patch + ",\"build\":" + to_compact(entry) + "}), 'done'");
  }
  std::string texts(const std::string& selector) {
    return window->eval("Array.from(document.querySelectorAll('" + selector +
                        "'), e => e.textContent)");
  }
  std::string hidden(const std::string& id) {
    return window->eval("document.getElementById('" + id + "').hidden");
  }
};

TEST_F(OverlayPageTest, ShowBuildFillsTheCard) {
  EXPECT_EQ(window->eval("document.title"), "\"Tolvenar overlay\"");
  EXPECT_EQ(hidden("card"), "true");
  ASSERT_EQ(show(build()), "\"done\"");
  EXPECT_EQ(hidden("card"), "false");
  const std::string o = site->origin();
  EXPECT_EQ(window->eval("document.getElementById('champ').src"),
            "\"" + o + "/icons/champions/Ahri.webp\"");
  EXPECT_EQ(texts("#name"), R"(["Ahri"])");
  EXPECT_EQ(texts("#sub"), R"(["Quick build · patch 25.S1.3"])");
  EXPECT_EQ(texts("#skills > *"), R"(["Q","›","W","›","E"])");
  EXPECT_EQ(window->eval("Array.from(document.querySelectorAll('#skills > *'), e => e.className)"),
            R"(["key","arrow","key","arrow","key"])");
  EXPECT_EQ(texts("#spells .spell"), R"(["Flash","Mark"])");
  EXPECT_EQ(hidden("spells-title"), "false");
  // Core items: site paths joined to the site, full addresses kept; names as alt and tooltip.
  EXPECT_EQ(window->eval("Array.from(document.querySelectorAll('#items img'), e => [e.src, e.alt, "
                         "e.title])"),
            "[[\"" + o + "/icons/items/6655.png\",\"Luden's Echo\",\"Luden's Echo\"],[\"" + o +
                "/icons/items/3089.png\",\"Rabadon's Deathcap\",\"Rabadon's Deathcap\"]]");
  EXPECT_EQ(texts("#start .label"), R"(["Start"])");
  EXPECT_EQ(window->eval("document.querySelectorAll('#start img').length"), "1");
  EXPECT_EQ(hidden("rest"), "true");
  EXPECT_EQ(texts("#rush .label"), R"(["Rush"])");
  EXPECT_EQ(texts("#swaps .aug"), R"(["With Goliath: buy Heartsteel first"])");
  EXPECT_EQ(texts("#sit .aug"), R"(["Zhonya's Hourglass · against divers"])");
  // Augments by rarity in a fixed order, unknown rarities left out, ids from the icon names.
  EXPECT_EQ(texts("#augs .aug"), R"(["Quest","Mystic Punch","Nameless","Tank Engine"])");
  EXPECT_EQ(window->eval("Array.from(document.querySelectorAll('#augs .aug'), e => [e.className, "
                         "e.dataset.id])"),
            R"([["aug prismatic","123"],["aug gold","456"],["aug gold",""],["aug silver","123"]])");
  EXPECT_EQ(texts("#hint"), R"(["Ctrl+Shift+O hides this"])");
  // The augment icon's outline carries its rarity colour.
  EXPECT_EQ(
      window->eval("getComputedStyle(document.querySelector('#augs .gold img')).outlineColor"),
      "\"rgb(226, 187, 90)\"");

  // A failing icon hides in place; a loading one stays visible.
  Json broken = build();
  broken["items"][0]["icon"] = "/icons/missing/1.png";
  broken["items"][1]["icon"] = "/icons/ok.png";
  show(broken);
  EXPECT_EQ(window->wait_for("document.querySelector('#items img').style.visibility", "\"hidden\""),
            "\"hidden\"");
  EXPECT_EQ(window->wait_for("document.querySelectorAll('#items img')[1].complete", "true"),
            "true");
  EXPECT_EQ(window->eval("[document.querySelectorAll('#items img')[1].naturalWidth, "
                         "document.querySelectorAll('#items img')[1].style.visibility]"),
            R"([1,""])");
}

// Over the game only the card may show: the page itself is see-through and unselectable.
TEST_F(OverlayPageTest, OnlyTheCardIsDrawn) {
  show(build());
  auto style = [&](const std::string& selector, const std::string& property) {
    return window->eval("getComputedStyle(document.querySelector('" + selector +
                        "')).getPropertyValue('" + property + "')");
  };
  const struct {
    const char* selector;
    const char* property;
    const char* value;
  } cases[] = {
      {"html", "background-color", "rgba(0, 0, 0, 0)"},
      {"body", "background-color", "rgba(0, 0, 0, 0)"},
      {"html", "overflow-x", "hidden"},
      {"body", "overflow-y", "hidden"},
      {"body", "margin-top", "0px"},
      {"body", "padding-left", "6px"},
      {"body", "-webkit-user-select", "none"},
      {"body", "color", "rgb(231, 235, 239)"},
      {"body", "font-size", "13px"},
      {"#card", "background-color", "rgba(11, 14, 19, 0.86)"},
      {"#card", "border-top-left-radius", "16px"},
      {"#card", "padding-top", "12px"},
      {"#champ", "width", "40px"},
      {"#name", "font-size", "16px"},
      {"#sub", "color", "rgb(154, 164, 175)"},
      {"h2", "text-transform", "uppercase"},
      {"#items .icon", "width", "30px"},
      {"#hint", "font-size", "11px"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(style(c.selector, c.property), std::string("\"") + c.value + "\"")
        << c.selector << " " << c.property;
  }
}

TEST_F(OverlayPageTest, OptionalPartsDisappearAndThePatchLine) {
  Json entry = build();
  for (const char* key : {"start", "rush", "swaps", "situational"}) entry.erase(key);
  entry["spells"] = Json::array();
  entry["skills"] = Json::array({"R"});
  entry["rest"] = Json::array();
  struct Case {
    std::string patch, sub;
  };
  for (const Case& c :
       {Case{"null", "Quick build"}, Case{"\"\"", "Quick build"}, Case{"0", "Quick build"},
        Case{"false", "Quick build"}, Case{"\"25.1\"", "Quick build · patch 25.1"}}) {
    ASSERT_EQ(show(entry, c.patch), "\"done\"");
    EXPECT_EQ(texts("#sub"), "[\"" + c.sub + "\"]") << c.patch;
  }
  for (const char* id :
       {"spells", "spells-title", "start", "rest", "rush", "swaps", "sit", "sit-title"})
    EXPECT_EQ(hidden(id), "true") << id;
  EXPECT_EQ(window->eval("getComputedStyle(document.getElementById('sit-title')).display"),
            "\"none\"");
  EXPECT_EQ(hidden("items"), "false");
  EXPECT_EQ(texts("#skills > *"), R"(["R"])");

  // Shown again when a later build has them.
  show(build());
  for (const char* id : {"spells", "spells-title", "start", "rush", "swaps", "sit", "sit-title"})
    EXPECT_EQ(hidden(id), "false") << id;
}

TEST_F(OverlayPageTest, AnEntryLackingARequiredKeyStopsAtThatStep) {
  Json entry = build();
  entry.erase("skills");
  EXPECT_NE(show(entry).find("error:"), std::string::npos);
  // The header was filled before the failing step; the card stays hidden.
  EXPECT_EQ(texts("#name"), R"(["Ahri"])");
  EXPECT_EQ(hidden("card"), "true");
}

TEST_F(OverlayPageTest, PickModeAndTakenMarks) {
  show(build());
  window->eval("window.setPicking(true)");
  EXPECT_EQ(window->eval("document.body.className"), "\"picking\"");
  EXPECT_EQ(texts("#hint"), R"(["Click the augment you took"])");
  EXPECT_EQ(window->eval("getComputedStyle(document.querySelector('#augs .aug')).cursor"),
            "\"pointer\"");
  window->eval("window.setPicking(false)");
  EXPECT_EQ(window->eval("document.body.className"), "\"\"");
  EXPECT_EQ(texts("#hint"), R"(["Ctrl+Shift+O hides this"])");
  EXPECT_EQ(window->eval("getComputedStyle(document.querySelector('#augs .aug')).cursor"),
            "\"auto\"");

  const std::string marked =
      "Array.from(document.querySelectorAll('#card .aug'), e => e.classList.contains('taken'))";
  // Rows: swap, situational, Quest (123), Mystic Punch (456), Nameless (no id), Tank Engine (123).
  window->eval("window.markTaken([123, 5])");
  EXPECT_EQ(window->eval(marked), "[false,false,true,false,false,true]");
  EXPECT_EQ(window->eval("getComputedStyle(document.querySelector('#augs .taken')).opacity"),
            "\"0.45\"");
  EXPECT_EQ(window->eval("getComputedStyle(document.querySelector('#augs .taken .nm'), "
                         "'::after').content"),
            R"("\" ✓\"")");
  window->eval("window.markTaken([456])");
  EXPECT_EQ(window->eval(marked), "[false,false,false,true,false,false]");
  window->eval("window.markTaken([])");
  EXPECT_EQ(window->eval(marked), "[false,false,false,false,false,false]");
  // A new build starts without marks.
  window->eval("window.markTaken([456])");
  show(build());
  EXPECT_EQ(window->eval(marked), "[false,false,false,false,false,false]");
}

TEST_F(OverlayPageTest, ClickingAnAugmentSendsTakeAugment) {
  show(build());
  window->eval("window.setPicking(true)");
  const std::string click = "document.querySelectorAll('#card .aug')[%].click(), true";
  auto click_row = [&](int index) {
    std::string script = click;
    script.replace(script.find('%'), 1, std::to_string(index));
    return window->eval(script);
  };
  click_row(3);  // Mystic Punch
  click_row(4);  // Nameless: no id, nothing sent
  click_row(0);  // a swap row: not an augment pick
  click_row(5);  // Tank Engine
  EXPECT_EQ(window->eval("window.__commands"),
            R"([["take_augment",{"id":456}],["take_augment",{"id":123}]])");

  // A failing answer is ignored; without the bridge a click does nothing.
  window->eval("window.__commandFails = true");
  EXPECT_EQ(click_row(2), "true");
  window->eval("delete window.__TOLVENAR__");
  EXPECT_EQ(click_row(3), "true");
  EXPECT_EQ(window->eval("window.__commands.length"), "3");
  // The marks come from the program's list only.
  EXPECT_EQ(window->eval("document.querySelectorAll('.taken').length"), "0");
}

TEST_F(OverlayPageTest, ThePolicyProbeSeesAStyleAttribute) {
  // The violation check of every test is only worth something if it can fail.
  window->eval("document.body.insertAdjacentHTML('beforeend', '<p style=\"color:red\">x</p>'), 1");
  EXPECT_EQ(window->wait_for("window.__violations.length > 0", "true"), "true");
  window->eval("window.__violations = []");
}

}  // namespace
}  // namespace tolvenar::pages
