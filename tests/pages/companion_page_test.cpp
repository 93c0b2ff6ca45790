// The companion page in WebKitGTK under the served policy, fed by crafted payloads and the
// fake site's data documents: champion select ranking, augment ranking with the marks kept
// in local storage, next items and tips, the live block, game over and the review.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "page_data.h"
#include "web_harness.h"

namespace tolvenar::pages {
namespace {

// Each test starts on the page with the site's data served and local storage empty. The helpers
// send scripts as strings through window->eval and get the result back as JSON text, so a string
// value keeps its quotes ("\"Tolvenar\"") and a list reads like ["A","B"].
class CompanionPageTest : public SitePageTest {
 protected:
  void SetUp() override {
    SitePageTest::SetUp();
    // A skipped base setup leaves no site or window to work with, so nothing below may run.
    if (IsSkipped()) return;
    // The data documents are served before the page opens, so its first fetches find them.
    serve_page_data(*site);
    open();
    // Storage belongs to the origin and outlives windows, so clearing it here keeps marks from
    // leaking between tests. The trailing ", true" gives eval a plain value to return.
    window->eval("localStorage.clear(), true");
  }

  // A new window on the page (local storage stays: it belongs to the page's origin).
  void open() { open_page("companion.html", "showReview"); }
  // The comma operator makes every call yield 'ok', whatever the entry returns. For example,
  // call("showPick", "{...}") runs window.showPick({...}), and an empty payload calls the entry
  // with no arguments, as in call("showOver").
  std::string call(const std::string& entry, const std::string& payload = "") {
    return window->eval("window." + entry + "(" + payload + "), 'ok'");
  }
  // The selector is pasted inside single quotes, so it must not contain one. The script maps the
  // matches to their textContent in document order.
  static std::string texts_of(const std::string& selector) {
    return "Array.from(document.querySelectorAll('" + selector + "'), e => e.textContent)";
  }
  // Reads once with no waiting. Tests use it after a wait has already seen the view they are
  // checking.
  std::string texts(const std::string& selector) { return window->eval(texts_of(selector)); }
  // Waits until the elements under `selector` read `expected` (a JSON list of texts).
  std::string wait_texts(const std::string& selector, const std::string& expected) {
    // It hands back what wait_for returned, and callers compare that with the same expected text,
    // so a mismatch prints the texts the page really showed.
    return window->wait_for(texts_of(selector), expected);
  }
  // The 'taken' record is JSON text holding an ids list, which comes back as JSON such as
  // "[10,2]".
  std::string stored_ids() { return window->eval("JSON.parse(localStorage.getItem('taken')).ids"); }
};

// The first two checks read the view the page shows before any entry is called.
TEST_F(CompanionPageTest, ChampionSelectRanksTheChoices) {
  EXPECT_EQ(window->eval("document.title"), "\"Tolvenar\"");
  EXPECT_EQ(texts("#view > *"),
            R"(["Tolvenar","Opens by itself in Mayhem champion select and after each game."])");

  // Unknown ids drop out, duplicates count once, 99 belongs to its last alias (Lux).
  call("showPick", R"({"allies":[86,999,238],"mine":103,"bench":[21,99,103,5555,777]})");
  // ASSERT stops the test if the rows never appear, so later checks don't read an empty list.
  // Bench ids 999, 5555 and 777 are unknown, 103 is already mine, and Ahri (103) gets the
  // "(yours)" mark.
  ASSERT_EQ(wait_texts(".row .nm", R"J(["Miss Fortune","Lux","Ahri (yours)"])J"),
            R"J(["Miss Fortune","Lux","Ahri (yours)"])J");
  EXPECT_EQ(texts("h1"), R"(["Champion select"])");
  EXPECT_EQ(texts("h2"), R"(["Your team","Your choices, best first"])");
  // The allies 86 and 238 show as Garen and Zed icons, in payload order, under the site's origin.
  EXPECT_EQ(window->eval("Array.from(document.querySelectorAll('.team img'), e => e.src)"),
            "[\"" + site->origin() + "/icons/champions/Garen.webp\",\"" + site->origin() +
                "/icons/champions/Zed.webp\"]");
  // Strengths show one decimal with a sign, best first.
  EXPECT_EQ(texts(".row .num"), R"(["Strength +3.0","Strength +2.0","Strength +1.3"])");
  EXPECT_EQ(texts(".row .why"), R"(["Strong this patch","Strong this patch","Strong this patch"])");
  // Only the top row carries the 'best' class, and the next line checks the border colour that
  // class gives.
  EXPECT_EQ(window->eval("Array.from(document.querySelectorAll('.row'), e => "
                         "e.classList.contains('best'))"),
            "[true,false,false]");
  EXPECT_EQ(window->eval("getComputedStyle(document.querySelector('.row.best')).borderTopColor"),
            "\"rgb(92, 192, 255)\"");
  EXPECT_EQ(
      texts(".note"),
      R"(["Strength this patch, in win-rate points. A guide, not a promise. You make the pick."])");

  // The own champion on top is not marked best; tiny and negative strengths.
  call("showPick", R"({"allies":[],"mine":21,"bench":[238,86]})");
  ASSERT_EQ(wait_texts(".row .nm", R"J(["Miss Fortune (yours)","Garen","Zed"])J"),
            R"J(["Miss Fortune (yours)","Garen","Zed"])J");
  // Zero shows with no sign, and a negative shows the "−" minus sign rather than a hyphen.
  EXPECT_EQ(texts(".row .num"), R"(["Strength +3.0","Strength 0.0","Strength −2.0"])");
  // Only one of the three rows gives a reason; the zero and negative rows give none.
  EXPECT_EQ(texts(".row .why"), R"(["Strong this patch"])");
  EXPECT_EQ(window->eval("document.querySelectorAll('.row.best').length"), "0");
  // With no allies, the "Your team" heading is left out.
  EXPECT_EQ(texts("h2"), R"(["Your choices, best first"])");

  // With no champion and an empty bench, a waiting note shows above the standing note.
  call("showPick", R"({"allies":[],"mine":null,"bench":[]})");
  EXPECT_EQ(
      wait_texts(
          ".note",
          R"(["Waiting for your champion and bench…","Strength this patch, in win-rate points. A guide, not a promise. You make the pick."])"),
      R"(["Waiting for your champion and bench…","Strength this patch, in win-rate points. A guide, not a promise. You make the pick."])");
}

// Four data documents are broken three ways: an error status, an unreadable body, and absence.
TEST_F(CompanionPageTest, MissingDataBecomesNotes) {
  site->fail_with_status("/data/team-fit.json", 500);
  site->fail_with_garbage("/data/augment-picks.json");
  site->remove_document("/data/overlay.json");
  site->remove_document("/data/damage-types.json");

  call("showPick", R"({"allies":[],"mine":103,"bench":[]})");
  const std::string no_picks =
      R"(["Champion select","Couldn't load the picks. Check your connection."])";
  // The pick view falls back to its heading and a single connection note.
  ASSERT_EQ(wait_texts("#view > *", no_picks), no_picks);
  // A failed fetch stays failed for the page's life.
  site->clear_failure("/data/team-fit.json");
  call("showGame", game());
  call("showPick", R"({"allies":[],"mine":103,"bench":[]})");
  EXPECT_EQ(wait_texts("#view > *", no_picks), no_picks);
  int fetched = 0;
  // Each logged GET of that path adds one, since the bool converts to 0 or 1. A count of one shows
  // the page never fetched the file again.
  for (const auto& request : site->requests())
    fetched += request.method == "GET" && request.path() == "/data/team-fit.json";
  EXPECT_EQ(fetched, 1);

  // With the augment and build data broken, each box shows its own note instead of a list.
  call("showGame", game());
  EXPECT_EQ(wait_texts("#aug-list", R"(["No augment ranking for this champion yet."])"),
            R"(["No augment ranking for this champion yet."])");
  EXPECT_EQ(wait_texts("#items-box", R"(["No build for this champion yet."])"),
            R"(["No build for this champion yet."])");
}

// With game()'s default payload the champion is Ahri, as the notes below show.
TEST_F(CompanionPageTest, AugmentRankingSearchFilterAndMarks) {
  call("showGame", game());
  // Only eight augments are listed at first; Delta and Kappa rank further down and show up only
  // through the filter or a search.
  const std::string first8 = R"(["Alpha","Beta","Gamma","Epsilon","Zeta","Eta","Theta","Iota"])";
  ASSERT_EQ(wait_texts("#aug-list .row .nm", first8), first8);
  // 6:40 is the game time of 400 seconds, the same 400 the stored start is checked against below.
  EXPECT_EQ(texts("#game-title"), R"(["In game · 6:40 · Level 9"])");
  EXPECT_EQ(texts("#aug-head"), R"(["Augments"])");
  EXPECT_EQ(texts("#aug-list .row .num"), R"(["#1","#2","#3","#4","#5","#6","#7","#8"])");
  // Eight rows give seven reasons, so one of the listed augments shows no rarity.
  EXPECT_EQ(texts("#aug-list .row .why"),
            R"(["Prismatic","Gold","Silver","Gold","Prismatic","Silver","Gold"])");
  // indexOf(true) of 0 puts the 'best' mark on the first row.
  EXPECT_EQ(window->eval("Array.from(document.querySelectorAll('#aug-list .row'), e => "
                         "e.classList.contains('best')).indexOf(true)"),
            "0");
  EXPECT_EQ(window->eval("document.querySelector('#aug-list .row img').src"),
            "\"" + site->origin() + "/icons/augments/1.webp\"");
  EXPECT_EQ(texts("#filters .chip"), R"(["All","Prismatic","Gold","Silver"])");
  EXPECT_EQ(window->eval("document.getElementById('aug-search').placeholder"),
            "\"Type your augment, then Enter\"");
  EXPECT_EQ(
      texts("#aug-list > .note"),
      R"(["Best first for Ahri. Tap the one you take and the rest re-rank around it. If yours isn't listed, search for it."])");

  // The '%' is a placeholder for the typed text. Setting value alone fires no input event, so the
  // script dispatches one itself.
  const std::string type =
      "(() => { const s = document.getElementById('aug-search'); s.value = '%'; "
      "s.dispatchEvent(new Event('input')); return true; })()";
  // Only the first '%' is replaced. A text with a single quote would break the script string.
  auto search = [&](const std::string& text) {
    std::string script = type;
    script.replace(script.find('%'), 1, text);
    window->eval(script);
  };
  // A search looks past the first eight; no match gives a note.
  search("zzz");
  EXPECT_EQ(
      wait_texts(
          "#aug-list > .note",
          R"(["No augment matches \"zzz\".","Best first for Ahri. Tap the one you take and the rest re-rank around it. If yours isn't listed, search for it."])"),
      R"(["No augment matches \"zzz\".","Best first for Ahri. Tap the one you take and the rest re-rank around it. If yours isn't listed, search for it."])");
  // A leading space and capitals still find Kappa. It keeps its overall place #10, and no row is
  // marked best while searching.
  search(" KAP");
  ASSERT_EQ(wait_texts("#aug-list .row .nm", R"(["Kappa"])"), R"(["Kappa"])");
  EXPECT_EQ(texts("#aug-list .row .num"), R"(["#10"])");
  EXPECT_EQ(window->eval("document.querySelectorAll('#aug-list .best').length"), "0");

  // Enter takes the top match, stores it for this game and clears the search.
  window->eval(
      "document.getElementById('aug-search').dispatchEvent("
      "new KeyboardEvent('keydown', {key: 'Enter'})), true");
  // Kappa leaves the list, and the others re-rank around it.
  const std::string after_kappa =
      R"(["Gamma","Alpha","Beta","Epsilon","Eta","Theta","Zeta","Iota"])";
  ASSERT_EQ(wait_texts("#aug-list .row .nm", after_kappa), after_kappa);
  EXPECT_EQ(stored_ids(), "[10]");
  // The record ties the marks to this game: the champion, plus a start near now minus the game
  // time of 400 s, within 30 seconds.
  EXPECT_EQ(window->eval("(() => { const r = JSON.parse(localStorage.getItem('taken')); "
                         "return r.champ === 'Ahri' && Math.abs(r.start - (Date.now() / 1000 - "
                         "400)) < 30; })()"),
            "true");
  EXPECT_EQ(window->eval("document.getElementById('aug-search').value"), "\"\"");
  // Two rows now give synergy with Kappa as their reason instead of a rarity.
  EXPECT_EQ(
      texts("#aug-list .row .why"),
      R"(["Synergy with Kappa","Prismatic","Gold","Synergy with Kappa","Silver","Gold","Prismatic"])");
  EXPECT_EQ(texts("#aug-list .took"), R"(["Kappa"])");
  EXPECT_EQ(window->eval("document.querySelector('#aug-list .took').title"), "\"Tap to undo\"");

  // The rarity filter; places count within it.
  window->eval("document.querySelectorAll('#filters .chip')[2].click(), true");
  // Chip 2 is Gold. Delta, ranked outside the first eight, appears once the list is narrowed.
  ASSERT_EQ(wait_texts("#aug-list .row .nm", R"(["Beta","Epsilon","Theta","Delta"])"),
            R"(["Beta","Epsilon","Theta","Delta"])");
  EXPECT_EQ(texts("#aug-list .row .num"), R"(["#1","#2","#3","#4"])");
  EXPECT_EQ(texts("#filters .chip.on"), R"(["Gold"])");

  // Clicking a row takes it and clears the filter; a chip undoes.
  window->eval("document.querySelector('#aug-list .row.aug').click(), true");
  // The first row under the Gold filter is Beta. Taking it appends it after Kappa, in both the
  // chips and the stored ids.
  ASSERT_EQ(wait_texts("#aug-list .took", R"(["Kappa","Beta"])"), R"(["Kappa","Beta"])");
  EXPECT_EQ(texts("#filters .chip.on"), R"(["All"])");
  EXPECT_EQ(stored_ids(), "[10,2]");
  // The first chip is Kappa's, and clicking it removes only id 10 from storage.
  window->eval("document.querySelector('#aug-list .took').click(), true");
  ASSERT_EQ(wait_texts("#aug-list .took", R"(["Beta"])"), R"(["Beta"])");
  EXPECT_EQ(stored_ids(), "[2]");

  // Augments marked on the overlay come with the payload and always come back.
  call("showGame", game(R"(,"taken":[1])"));
  // Alpha comes from the payload's taken list, not from storage.
  ASSERT_EQ(wait_texts("#aug-list .took", R"(["Beta","Alpha"])"), R"(["Beta","Alpha"])");
  // Alpha's chip is clicked. Storage stays [2], and the wait below shows Alpha still listed, so a
  // payload mark can't be undone.
  window->eval("document.querySelectorAll('#aug-list .took')[1].click(), true");
  EXPECT_EQ(window->wait_for("JSON.parse(localStorage.getItem('taken')).ids", "[2]"), "[2]");
  EXPECT_EQ(wait_texts("#aug-list .took", R"(["Beta","Alpha"])"), R"(["Beta","Alpha"])");

  // The marks outlive the page.
  open();
  // The new window reads the stored marks back. Only Beta returns, because Alpha was never stored.
  call("showGame", game());
  // On failure the message dumps the stored record and the list's HTML.
  EXPECT_EQ(wait_texts("#aug-list .took", R"(["Beta"])"), R"(["Beta"])")
      << "stored: " << window->eval("localStorage.getItem('taken')")
      << "\nlist: " << window->eval("document.getElementById('aug-list').innerHTML");
}

TEST_F(CompanionPageTest, StoredMarksCountOnlyForTheSameGame) {
  struct Case {
    std::string record;  // a script giving the stored text
    std::string chips;
  };
  // With game()'s time of 400 s, a start 650 s ago keeps its mark, while a start 90 s ago, another
  // champion, or truncated JSON all drop it.
  const std::vector<Case> cases = {
      {"JSON.stringify({champ: 'Ahri', start: Date.now() / 1000 - 650, ids: [1]})", R"(["Alpha"])"},
      {"JSON.stringify({champ: 'Ahri', start: Date.now() / 1000 - 90, ids: [1]})", "[]"},
      {"JSON.stringify({champ: 'Lux', start: Date.now() / 1000 - 400, ids: [1]})", "[]"},
      {"'{\"champ\":\"Ahri\",\"ids\":[1'", "[]"},
  };
  for (const auto& c : cases) {
    // The record is written before the views change, so the next game view reads it.
    window->eval("localStorage.setItem('taken', " + c.record + "), true");
    call("showOver");
    call("showGame", game());
    // Waiting for the standing note as the list's last child makes sure the list is drawn before
    // the chips are read.
    ASSERT_EQ(
        wait_texts(
            "#aug-list > .note:last-child",
            R"(["Best first for Ahri. Tap the one you take and the rest re-rank around it. If yours isn't listed, search for it."])"),
        R"(["Best first for Ahri. Tap the one you take and the rest re-rank around it. If yours isn't listed, search for it."])");
    EXPECT_EQ(texts("#aug-list .took"), c.chips) << c.record;
  }
}

TEST_F(CompanionPageTest, AugmentPickHeadingFollowsNewLevels) {
  struct Step {
    std::string fields;
    bool pick_now;
  };
  // Three taken marks match the three levels reached (1, 7 and 11), and the heading drops back.
  // The heading still shows at 989 but not at 990, so the cut lies between them.
  const std::vector<Step> steps = {
      {R"(,"t":400,"level":9)", false},  // levels 1 and 7 count as reached at 0
      {R"(,"t":900,"level":11)", true}, {R"(,"t":950,"level":11,"taken":[1,2,3])", false},
      {R"(,"t":989,"level":11)", true}, {R"(,"t":990,"level":11)", false},
  };
  for (const auto& step : steps) {
    call("showGame", game(step.fields));
    EXPECT_EQ(texts("#aug-head"),
              step.pick_now ? R"(["Augment pick: best first"])" : R"(["Augments"])")
        << step.fields;
    EXPECT_EQ(window->eval("document.getElementById('aug-head').classList.contains('now')"),
              step.pick_now ? "true" : "false");
  }
  // This is the plain heading's colour, after the last step left it without 'now'.
  EXPECT_EQ(window->eval("getComputedStyle(document.getElementById('aug-head')).color"),
            "\"rgb(139, 148, 163)\"");
}

TEST_F(CompanionPageTest, NextItemsAndTips) {
  // The origin builds the icon URLs checked below.
  const std::string o = site->origin();
  struct Case {
    std::string fields;
    std::string box;   // texts of the box's children
    std::string tips;  // texts of the tip lines
    bool now;
  };
  const std::vector<Case> cases = {
      // In base: the stacking item goes first; a part the gold buys.
      {R"(,"t":30,"level":1,"gold":500,"enemies":[{"champ":"Lux","items":[]},{"champ":"","items":[3071]}])",
       R"(["In base: a good time to shop.","Archangel's StaffNext","Sorcerer's ShoesAfter that"])",
       R"(["Enemy damage is mostly magic: about 90%.","Skill point: Q","Archangel's Staff stacks over time, so it goes first.","Buy Tear of the Goddess now (400 gold) toward it."])",
       true},
      // Dead with boots and a finished item: no reordering; the whole item; the R point.
      {R"(,"t":700,"level":6,"dead":true,"gold":3100,"items":[3020,6655],"skills":[3,1,1,0],"enemies":[{"champ":"garen","items":[]}])",
       R"(["You're dead: a good time to shop.","Archangel's StaffNext","Rabadon's DeathcapAfter that"])",
       R"(["Enemy damage is mostly physical: about 70%.","Skill point: R","Your gold buys Archangel's Staff now."])",
       true},
      // The same with Back to Basics taken: never R.
      {R"(,"t":700,"level":6,"dead":true,"gold":3100,"items":[3020,6655],"skills":[3,1,1,0],"enemies":[{"champ":"Garen","items":[]}],"taken":[1004])",
       R"(["You're dead: a good time to shop.","Archangel's StaffNext","Rabadon's DeathcapAfter that"])",
       R"(["Enemy damage is mostly physical: about 70%.","Skill point: E","Your gold buys Archangel's Staff now."])",
       true},
      // Six slots: sell a finished item outside the build (1000 + 2100 >= 3100).
      {R"(,"t":900,"level":14,"gold":1000,"items":[3020,6655,3071,3802,1026,1027],"skills":[5,5,3,1],"enemies":[{"champ":"Zed","items":[3089,3089]}])",
       R"(["Archangel's StaffNext","Rabadon's DeathcapAfter that"])",
       R"(["Enemy damage is mostly magic: about 75%.","Full build: sell Black Cleaver for Archangel's Staff."])",
       false},
      // The trinket does not take a slot: no sell tip.
      {R"(,"t":900,"level":14,"gold":1000,"items":[3020,6655,3071,3802,1026,3340],"skills":[5,5,3,1])",
       R"(["Archangel's StaffNext","Rabadon's DeathcapAfter that"])", "[]", false},
      // Augments voting for another style switch the build.
      {R"(,"t":200,"level":5,"items":[3020],"skills":[2,1,1,0],"taken":[7])",
       R"(["ThornmailNext","Spirit VisageAfter that"])",
       R"(["Skill point: Q","Build switched to Tank to fit your augments."])", false},
  };
  for (const auto& c : cases) {
    call("showGame", game(c.fields));
    // The tip lines are left out here and checked on their own, so a box's texts are its note and
    // its two items only.
    ASSERT_EQ(wait_texts("#items-box .box > *:not(.tip)", c.box), c.box) << c.fields;
    EXPECT_EQ(texts("#items-box .tip"), c.tips) << c.fields;
    // 'now' marks the box in the cases where the note says it's a good time to shop.
    EXPECT_EQ(window->eval("document.querySelector('#items-box .box').classList.contains('now')"),
              c.now ? "true" : "false")
        << c.fields;
  }
  // These images come from the last case: Thornmail is 3075 and Spirit Visage is 3065.
  EXPECT_EQ(window->eval("Array.from(document.querySelectorAll('#items-box img'), e => e.src)"),
            "[\"" + o + "/icons/items/3075.png\",\"" + o + "/icons/items/3065.png\"]");
  // Here the after-that item is Rabadon's Deathcap, whose icon is 3089.
  call("showGame", game(R"(,"t":700,"dead":true,"items":[3020,6655])"));
  EXPECT_EQ(
      window->wait_for("Array.from(document.querySelectorAll('#items-box img'), e => e.src)[1]",
                       "\"" + o + "/icons/items/3089.png\""),
      "\"" + o + "/icons/items/3089.png\"");

  // Holding 3003 and 3089 along with the boots and 6655 completes the build.
  call("showGame", game(R"(,"t":900,"items":[3020,6655,3003,3089])"));
  EXPECT_EQ(wait_texts("#items-box > .note", R"(["You have the whole build."])"),
            R"(["You have the whole build."])");
  // Neither champion has a build in the data.
  for (const char* champ : {"Garen", "Zed"}) {
    call("showGame", game(std::string(R"(,"champ":")") + champ + "\""));
    EXPECT_EQ(wait_texts("#items-box > .note", R"(["No build for this champion yet."])"),
              R"(["No build for this champion yet."])")
        << champ;
  }
}

TEST_F(CompanionPageTest, ItemBoxRedrawnOnlyWhenItsKeyChanges) {
  call("showGame", game(R"(,"t":400)"));
  ASSERT_EQ(wait_texts("#items-box .why", R"(["Next","After that"])"), R"(["Next","After that"])");
  // The mark lives inside the box, so it survives only if the box isn't rebuilt.
  const std::string mark =
      "document.getElementById('items-box').insertAdjacentHTML('beforeend', "
      "'<i id=\"mark\"></i>'), true";
  // The "!!" turns the element or null into true or false.
  const std::string marked = "!!document.getElementById('mark')";
  // (fields of the next view, whether the box is drawn again); the data files are cached
  // by now, so a redraw has happened by the next evaluation.
  const std::vector<std::pair<std::string, bool>> steps = {
      {R"(,"t":405)", false},                          // game time alone
      {R"(,"t":410,"dead":true,"gold":120)", true},    // death
      {R"(,"t":415,"dead":true,"gold":140)", false},   // gold within the same hundred
      {R"(,"t":420,"dead":true,"gold":160)", true},    // the next hundred while dead
      {R"(,"t":425,"dead":false,"gold":160)", true},   // back alive
      {R"(,"t":430,"dead":false,"gold":900)", false},  // gold while alive
      {R"(,"t":435,"level":10)", true},                // a level
  };
  // With gold, 120 and 140 give no redraw while dead, but 160 does.
  for (const auto& [fields, redrawn] : steps) {
    window->eval(mark);
    call("showGame", game(fields));
    // A missing mark means the box was drawn again.
    EXPECT_EQ(window->eval(marked), redrawn ? "false" : "true") << fields;
    // Any leftover mark is removed, so each step starts with exactly one.
    window->eval(
        "document.getElementById('mark') && document.getElementById('mark').remove(), true");
  }
}

TEST_F(CompanionPageTest, LiveBlockGameOverAndReview) {
  call("showGame", game(R"(,"live":{"win":0.65,"ffLine":0.3,"ffHint":false,)"
                        R"("history":[[0,0.5],[60,0.55],[120,0.65]]})"));
  EXPECT_EQ(texts("#live h2"), R"(["Chance to win"])");
  EXPECT_EQ(texts("#live .big"), R"(["65%"])");
  // 65% shows in green, the same colour as the bar's fill.
  EXPECT_EQ(window->eval("document.querySelector('#live .big').style.color"),
            "\"rgb(76, 201, 139)\"");
  EXPECT_EQ(window->eval("[document.querySelector('#live .fill').style.width, "
                         "document.querySelector('#live .fill').style.backgroundColor]"),
            R"J(["65%","rgb(76, 201, 139)"])J");
  EXPECT_EQ(texts("#live .box"), R"(["Surrender: no. The line at this minute is 30%."])");
  // The times 0, 60 and 120 spread over x 0 to 500. The chances 0.5, 0.55 and 0.65 give y 70, 64
  // and 52, which is 120 units per whole chance, with a higher chance drawn higher up.
  EXPECT_EQ(window->eval("document.querySelector('#live svg path').getAttribute('d')"),
            "\"M0.0 70.0 L250.0 64.0 L500.0 52.0\"");
  EXPECT_EQ(window->eval("document.querySelector('#live svg').getAttribute('aria-label')"),
            "\"Predicted chance to win over the game\"");
  EXPECT_EQ(window->eval("document.querySelectorAll('#live svg line').length"), "1");
  EXPECT_EQ(texts("#live .note"), R"(["Predicted from kills, towers, levels and team strength."])");

  struct Case {
    std::string live, box, colour;
  };
  // A low chance with the hint set shows red and says yes. A null line shows amber and says it's
  // too early.
  const std::vector<Case> cases = {
      {R"({"win":0.2,"ffLine":0.35,"ffHint":true,"history":[[600,0.2]]})",
       "Surrender: yes. Under 35% for a full minute, so a new game is worth more.",
       "rgb(240, 119, 111)"},
      {R"({"win":0.4,"ffLine":null,"ffHint":false,"history":[]})",
       "Too early to call a surrender (from minute 8).", "rgb(224, 180, 92)"},
  };
  for (const auto& c : cases) {
    call("showGame", game(",\"live\":" + c.live));
    EXPECT_EQ(texts("#live .box"), "[\"" + c.box + "\"]");
    EXPECT_EQ(window->eval("document.querySelector('#live .big').style.color"),
              "\"" + c.colour + "\"");
    // With one point or none in the history, no chart is drawn.
    EXPECT_EQ(window->eval("document.querySelectorAll('#live svg').length"), "0");
  }
  // The last case had no hint, so the box doesn't carry 'yes'.
  EXPECT_EQ(window->eval("document.querySelector('#live .box').classList.contains('yes')"),
            "false");
  call("showGame", game());
  // A payload without live data leaves the block empty.
  EXPECT_EQ(window->eval("document.getElementById('live').childElementCount"), "0");

  call("showOver");
  EXPECT_EQ(
      texts("#view > *"),
      R"(["Game over","The game review shows here after games of 5 minutes or more, while the in-game overlay is switched on."])");

  // The review spans 0 to 600 seconds, and the surrender point sits at 120 s.
  call("showReview",
       R"({"ffFrom":120,"points":[[0,0.5],[300,0.3],[600,0.6]],"result":"Win","turns":[)"
       R"({"after":0.3,"before":0.5,"from":65.9,"kills":-3,"to":125,"towers":-1},)"
       R"({"after":0.62,"before":0.3,"from":300,"kills":4,"to":600,"towers":0}]})");
  EXPECT_EQ(texts("h1"), R"(["Game review · Victory"])");
  EXPECT_EQ(texts("h2"), R"(["Chance to win over the game","Turning points","Surrender"])");
  // From 65.9 reads 1:05 and to 125 reads 2:05, with the chances shown as whole percentages.
  EXPECT_EQ(texts("#view > .box:not(.yes) > :first-child"),
            R"(["1:05–2:05: 50% → 30%","5:00–10:00: 30% → 62%"])");
  // Counts show with a sign, and a zero count (towers 0) is left out.
  EXPECT_EQ(texts("#view > .box:not(.yes) > .muted"),
            R"(["−3 kills, −1 towers for your team","+4 kills for your team"])");
  // A falling turn shows red and a rising one green.
  EXPECT_EQ(window->eval("Array.from(document.querySelectorAll('b.turn'), e => e.style.color)"),
            R"J(["rgb(240, 119, 111)","rgb(76, 201, 139)"])J");
  EXPECT_EQ(
      texts(".box.yes"),
      R"(["From 2:00 a surrender would have saved time: the chance stayed under the line for a full minute."])");
  // 120 s out of 600 on a width of 500 gives x 100.0.
  EXPECT_EQ(window->eval("document.querySelector('svg line.ff').getAttribute('x1')"), "\"100.0\"");
  EXPECT_EQ(
      texts("#view > .note"),
      R"(["Predicted, not measured: an estimate from kills, towers, levels and team strength."])");

  struct Verdict {
    std::string result, title;
  };
  // With a lost or unknown result and a single point, there is no chart and no turning points, and
  // with no surrender point the note says a surrender never paid off.
  for (const auto& v :
       {Verdict{"\"Lose\"", "Game review · Defeat"}, Verdict{"null", "Game review · Game over"}}) {
    call("showReview",
         R"({"ffFrom":null,"points":[[0,0.5]],"result":)" + v.result + R"(,"turns":[]})");
    EXPECT_EQ(texts("h1"), "[\"" + v.title + "\"]");
    EXPECT_EQ(texts("h2"), R"(["Chance to win over the game","Surrender"])");
    EXPECT_EQ(window->eval("document.querySelectorAll('svg').length"), "0");
    EXPECT_EQ(texts(".box"), R"(["A surrender never paid off this game."])");
  }

  // A game view after the review is built afresh, item box included.
  call("showGame", game());
  // The review with no points sits between the two game views.
  call("showReview", R"({"ffFrom":null,"points":[],"result":"Win","turns":[]})");
  call("showGame", game());
  // The item box is filled again after the review.
  EXPECT_EQ(wait_texts("#items-box .why", R"(["Next","After that"])"), R"(["Next","After that"])");
}

}  // namespace
}  // namespace tolvenar::pages
