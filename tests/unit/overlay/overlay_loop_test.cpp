/*
 * Tests the overlay loop through the OverlayTest fixture. Each test sets up the fake Live Client
 * Data service and the fake site, runs overlay_cycle through cycle(), then checks the overlay
 * state (read under its mutex) and the fake host's windows, calls and notifications. Activation
 * needs four things: a "/gamestats" gameMode of exactly "KIWI", the active player's name, that
 * player in the list, and a builds entry for their champion. If any step fails, the overlay stays
 * inactive and its taken augments stay as they were. Later cycles take samples by game time, read
 * the team-fit table and pick up the game result. The clock `now` only moves when a test adds to
 * it.
 */
#include "overlay/overlay_loop.h"

#include <gtest/gtest.h>

#include "app/live_data.h"
#include "app/store.h"
#include "overlay_fixture.h"

namespace tolvenar::testing {
namespace {

using overlay::find_player;

TEST(FindPlayer, MatchesRiotIdOrElseSummonerNameExactly) {
  // The list mixes non-objects with players. The expected results pick the first entry, in list
  // order, whose string riotId or summonerName equals the name exactly. For example, "Me#EUW"
  // finds n 1 through its summonerName before reaching n 2's riotId, and the leading 7 and the
  // bare string are never returned.
  const Json players = Json::parse(R"([
    7, "Me#EUW",
    {"n": 0, "riotId": "me#euw", "summonerName": "x"},
    {"n": 1, "riotId": 5, "summonerName": "Me#EUW"},
    {"n": 2, "riotId": "Me#EUW"},
    {"n": 3, "riotId": "Late#1", "summonerName": "Me#EUW"}
  ])");
  // Each name maps to the expected "n" of the entry found, or nullopt when none should match.
  // "ME#EUW" shows the comparison keeps letter case.
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"Me#EUW", 1},
      {"me#euw", 0},
      {"x", 0},
      {"Late#1", 3},
      {"ME#EUW", std::nullopt},
      {"Nobody", std::nullopt},
  };
  for (const auto& [name, n] : cases) {
    auto found = find_player(name, players);
    // ASSERT rather than EXPECT, so that a missing match ends the case before found is
    // dereferenced below.
    ASSERT_EQ(found.has_value(), n.has_value()) << name;
    if (n) {
      EXPECT_EQ((*found)["n"], *n) << name;
    }
  }
  // An object instead of an array gives no player, even though it holds a matching riotId.
  EXPECT_FALSE(find_player("Me#EUW", Json::object({{"riotId", "Me#EUW"}})));
}

TEST(FindPlayer, FindsThePlayerOfARealPlayerList) {
  // A recorded game whose allPlayers carries placeholder summoner names, so the search is checked
  // against the real shape of the list.
  const Json game = Json::parse(read_fixture("liveclient_allgamedata_aram_midgame_1.json"));
  auto found = find_player("summonerName8", game["allPlayers"]);
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)["rawChampionName"], "game_character_displayname_Vayne");
}

TEST_F(OverlayTest, ActivatesOnlyInMayhemGames) {
  struct Case {
    std::string name;
    std::function<void(OverlayTest&)> arrange;
    bool active;
  };
  // Only a gameMode of exactly "KIWI" activates, with gameTime given as an integer or left out.
  // Other letter case, other modes, a non-object, non-JSON text and a silent service all stay
  // inactive.
  const std::vector<Case> cases = {
      {"KIWI", [](OverlayTest& t) { t.game(600); }, true},
      {"integer game time",
       [](OverlayTest& t) {
         t.live.set_json("/gamestats", R"({"gameMode":"KIWI","gameTime":600})");
       },
       true},
      {"no game time",
       [](OverlayTest& t) { t.live.set_json("/gamestats", R"({"gameMode":"KIWI"})"); }, true},
      {"letter case", [](OverlayTest& t) { t.game(600, "kiwi"); }, false},
      {"ARAM", [](OverlayTest& t) { t.game(600, "ARAM"); }, false},
      {"no gameMode", [](OverlayTest& t) { t.live.set_json("/gamestats", R"({"gameTime":600})"); },
       false},
      {"not an object", [](OverlayTest& t) { t.live.set_json("/gamestats", R"(["KIWI"])"); },
       false},
      {"garbage",
       [](OverlayTest& t) { t.live.set_reply("/gamestats", fakes::Reply::text("KIWI")); }, false},
      {"no service answer", [](OverlayTest& t) { t.no_game(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // end_game between cases, so an activation from the previous case cannot carry over into this
    // one.
    overlay::end_game(app);
    c.arrange(*this);
    cycle();
    EXPECT_EQ(state().active, c.active);
    // The overlay window exists exactly when the state is active.
    EXPECT_EQ(host.window("overlay").has_value(), c.active);
  }
}

TEST_F(OverlayTest, RealArenaAndAramGamesDoNotActivate) {
  for (const char* file : {"liveclient_allgamedata_arena_spectator.json",
                           "liveclient_allgamedata_aram_midgame_1.json"}) {
    const Json data = Json::parse(read_fixture(file));
    // Only the gameData part is served as "/gamestats", so the recorded Arena and ARAM gameMode
    // values decide.
    live.set_json("/gamestats", data["gameData"].dump());
    cycle();
    EXPECT_FALSE(state().active) << file;
  }
}

TEST_F(OverlayTest, SwitchedOffTheLoopAsksNothing) {
  // With the overlayOff flag saved, the cycle returns the normal period without sending the game's
  // service any request.
  set_saved(&Saved::overlayOff, true);
  game(100);
  EXPECT_EQ(cycle(), overlay::OVERLAY_PERIOD);
  EXPECT_TRUE(live.requests().empty());
  EXPECT_FALSE(state().active);
  EXPECT_FALSE(host.window("overlay"));
}

TEST_F(OverlayTest, ActivationShowsTheChampionsBuild) {
  game(30);
  // An active overlay in the default mode asks to be woken after the shorter smart period.
  EXPECT_EQ(cycle(), overlay::OVERLAY_SMART_PERIOD);
  const auto s = state();
  EXPECT_TRUE(s.active);
  EXPECT_EQ(s.player, ME);
  EXPECT_EQ(s.team, "ORDER");
  // The script carries the site entry with its keys sorted (YORICK_BUILD), the document's patch
  // and the site's origin.
  EXPECT_EQ(s.build_script, build_script());
  // The script reaches the page through the page-load hook once the page has loaded.
  auto builds_seen = [&] {
    const auto scripts = host.window("overlay")->scripts;
    return std::count(scripts.begin(), scripts.end(), build_script());
  };
  ASSERT_TRUE(host.window("overlay"));
  EXPECT_EQ(builds_seen(), 0);
  // A Started load pushes nothing; each Finished load pushes the build once, so two finished loads
  // give a count of 2.
  host.load_page("overlay", host::PageLoad::Started, "tolvenar://app/overlay.html");
  EXPECT_EQ(builds_seen(), 0);
  host.load_page("overlay", host::PageLoad::Finished, "tolvenar://app/overlay.html");
  host.load_page("overlay", host::PageLoad::Finished, "tolvenar://app/overlay.html");
  EXPECT_EQ(builds_seen(), 2);
  EXPECT_EQ(host.hotkeys(), std::vector<std::string>{"Ctrl+Shift+O"});
  // The game's service is asked plainly: GETs without an Authorization header.
  ASSERT_FALSE(live.requests().empty());
  for (const auto& request : live.requests()) {
    EXPECT_EQ(request.method, "GET") << request.target;
    EXPECT_FALSE(request.header("Authorization")) << request.target;
  }
}

// A page loaded again (its web process ended under it) shows the build, the pick that is
// open and the augments taken; a page loaded with neither is only given the build.
TEST_F(OverlayTest, APageLoadedAgainShowsTheOpenPickAndTheAugmentsTaken) {
  game(30);
  cycle();
  ASSERT_TRUE(host.window("overlay"));
  // The scripts evaluated in the page from its finished load on.
  const auto replayed = [&] {
    const auto before = host.window("overlay")->scripts.size();
    host.load_page("overlay", host::PageLoad::Finished, "tolvenar://app/overlay.html");
    const auto scripts = host.window("overlay")->scripts;
    return std::vector<std::string>(scripts.begin() + static_cast<long>(before), scripts.end());
  };
  {
    std::lock_guard lock(app->overlay.mutex);
    // With no open pick and no augments taken, a reload gets the build script alone.
    app->overlay.value.picking = false;
    app->overlay.value.taken.clear();
  }
  EXPECT_EQ(replayed(), std::vector<std::string>{build_script()});
  {
    std::lock_guard lock(app->overlay.mutex);
    app->overlay.value.picking = true;
    app->overlay.value.taken = {1101, -7};
  }
  // The order is build, then pick mode, then taken ids as a JSON array, with the negative id
  // passed through as it is.
  EXPECT_EQ(replayed(), (std::vector<std::string>{build_script(), "window.setPicking(true)",
                                                  "window.markTaken([1101,-7])"}));
}

TEST_F(OverlayTest, OverlayWindowSettings) {
  game(30);
  cycle();
  auto window = host.window("overlay");
  ASSERT_TRUE(window);
  const auto& s = window->settings;
  EXPECT_EQ(s.label, "overlay");
  EXPECT_EQ(s.page, "overlay.html");
  EXPECT_EQ(s.title, "Tolvenar overlay");
  ASSERT_TRUE(s.inner_size);
  EXPECT_EQ(s.inner_size->width, 290);
  EXPECT_EQ(s.inner_size->height, 560);
  EXPECT_FALSE(s.resizable);
  EXPECT_FALSE(s.visible);
  EXPECT_TRUE(s.transparent);
  EXPECT_FALSE(s.decorations);
  EXPECT_TRUE(s.always_on_top);
  EXPECT_FALSE(s.focused);
  EXPECT_FALSE(s.focusable);
  EXPECT_TRUE(s.skip_taskbar);
  EXPECT_FALSE(s.shadow);
  // The page-load hook is set; it is what replays the build on each finished load above.
  EXPECT_TRUE(s.on_page_load);
  // Host defaults for the rest.
  const host::WindowSettings defaults;
  EXPECT_EQ(s.url, defaults.url);
  EXPECT_FALSE(s.min_inner_size);
  EXPECT_FALSE(s.background);
  EXPECT_EQ(s.centered, defaults.centered);
  EXPECT_TRUE(s.init_script.empty());
  EXPECT_FALSE(s.on_window_event);
}

TEST_F(OverlayTest, ActivationInAnExistingWindowEvaluatesTheScript) {
  host::WindowSettings leftover;
  leftover.label = "overlay";
  // A window labelled "overlay" already exists when the game starts; its create_window call is
  // recorded, because SetUp cleared the calls before this.
  ASSERT_TRUE(host.create_window(leftover).ok());
  game(30);
  cycle();
  EXPECT_TRUE(state().active);
  EXPECT_EQ(calls_starting("create_window overlay"), 1u);  // the leftover only
  // There is no page load here, so the build reaches the reused window as a directly evaluated
  // script.
  EXPECT_EQ(host.window("overlay")->scripts.front(), build_script());
}

TEST_F(OverlayTest, BuildViewKeepsAnyPatchValueAndNullWhenAbsent) {
  // The nested object is written as {"x":2,"y":1}, which shows the entry is serialised with its
  // keys sorted.
  const Json entry = Json::parse(R"({"id":"a","b":[{"y":1,"x":2}]})");
  struct Case {
    std::string document;
    std::string patch;
  };
  const std::vector<Case> cases = {
      {R"({"patch":"25.14"})", R"("25.14")"},
      {R"({"patch":14.2})", "14.2"},
      {R"({"patch":{"n":1}})", R"({"n":1})"},
      {R"({"patch":null})", "null"},
      {R"({})", "null"},
  };
  for (const auto& c : cases) {
    // The patch is copied as raw JSON of any type, and becomes null when the key is missing or
    // null.
    EXPECT_EQ(overlay::build_view_script(entry, Json::parse(c.document)),
              R"(window.showBuild({"build":{"b":[{"x":2,"y":1}],"id":"a"},"patch":)" + c.patch +
                  R"(,"site":")" + site.origin() + "\"})")
        << c.document;
  }
}

TEST_F(OverlayTest, ActivationStopsWithoutChangingAnything) {
  struct Case {
    std::string name;
    std::function<void(OverlayTest&)> arrange;
  };
  // Each case breaks one step of activation: the player's name, the player list, the champion
  // prefix, the site's entry for that champion, or the site document itself.
  const std::vector<Case> cases = {
      {"name not a string",
       [](OverlayTest& t) { t.live.set_json("/activeplayername", R"({"n":"Me#EUW"})"); }},
      {"no name",
       [](OverlayTest& t) { t.live.set_reply("/activeplayername", fakes::Reply::error(404)); }},
      {"player missing",
       [](OverlayTest& t) {
         t.live.set_json("/playerlist", Json::array({player("Other#EUW", "Zoe", "CHAOS")}).dump());
       }},
      {"player list not a list",
       [](OverlayTest& t) {
         t.live.set_json("/playerlist", Json{{"riotId", ME}}.dump());
       }},
      {"prefix alone",
       [](OverlayTest& t) {
         auto p = player(ME, "", "ORDER");
         t.live.set_json("/playerlist", Json::array({p}).dump());
       }},
      {"another prefix",
       [](OverlayTest& t) {
         auto p = player(ME, "Yorick", "ORDER");
         p["rawChampionName"] = "game_character_name_Yorick";
         t.live.set_json("/playerlist", Json::array({p}).dump());
       }},
      {"no entry for the champion",
       [](OverlayTest& t) {
         t.live.set_json("/playerlist", Json::array({player(ME, "Yorickk", "ORDER")}).dump());
       }},
      {"site fails", [](OverlayTest& t) { t.site.fail_with_status("/data/overlay.json", 500); }},
      {"site garbage", [](OverlayTest& t) { t.site.fail_with_garbage("/data/overlay.json"); }},
      {"champions empty",
       [](OverlayTest& t) { t.site.set_document("/data/overlay.json", R"({"champions":[]})"); }},
      {"champions not a list",
       [](OverlayTest& t) {
         t.site.set_document("/data/overlay.json", R"({"champions":{"id":"Yorick"}})");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(app->overlay.mutex);
      // A fresh state with taken set to {42} as a marker, so any clearing done by the failed
      // activation would show.
      app->overlay.value = overlay::State{};
      app->overlay.value.taken = {42};
    }
    // Puts back the good player, list and document, because the previous case's arrange may have
    // replaced them.
    live.set_json("/activeplayername", Json(ME).dump());
    me();
    site.clear_failure("/data/overlay.json");
    site.set_document("/data/overlay.json", BUILDS);
    c.arrange(*this);
    game(30);
    cycle();
    const auto s = state();
    EXPECT_FALSE(s.active);
    // The failed activation leaves taken, the window, the hot keys and the notifications as they
    // were.
    EXPECT_EQ(s.taken, std::vector<std::int64_t>{42});
    EXPECT_FALSE(s.build_script);
    EXPECT_FALSE(host.window("overlay"));
    EXPECT_TRUE(host.hotkeys().empty());
    EXPECT_TRUE(host.notifications().empty());
  }
  // The next cycle tries again from the start (the last case's document, stored though it
  // has no entry, has aged out).
  now += overlay::BUILDS_MAX_AGE;
  // The service and site are repaired the same way as inside the loop, so only the aged document
  // is left to re-read.
  live.set_json("/activeplayername", Json(ME).dump());
  me();
  site.clear_failure("/data/overlay.json");
  site.set_document("/data/overlay.json", BUILDS);
  cycle();
  EXPECT_TRUE(state().active);
}

TEST_F(OverlayTest, FailedWindowCreationLeavesTheOverlayInactive) {
  // Window creation fails with a reason. The cycle then falls back to the normal period, and
  // neither the hot key nor the hint follows.
  host.fail_window_creation("no display");
  game(30);
  EXPECT_EQ(cycle(), overlay::OVERLAY_PERIOD);
  EXPECT_FALSE(state().active);
  EXPECT_TRUE(host.hotkeys().empty());
  EXPECT_TRUE(host.notifications().empty());
  host.fail_window_creation(std::nullopt);
  cycle();
  EXPECT_TRUE(state().active);
  // The retry activates from the document stored on the failed attempt, so the site is still asked
  // only once.
  EXPECT_EQ(site_requests("/data/overlay.json"), 1u);  // the stored document served again
}

TEST_F(OverlayTest, FirstActivationEverShowsTheHintOnce) {
  game(30);
  cycle();
  EXPECT_EQ(host.notifications(),
            (std::vector<fakes::Notification>{
                {"Your quick build is on screen",
                 "It shows over League in Borderless or Windowed mode. Ctrl+Shift+O hides it, "
                 "and the tray menu turns it off."}}));
  // The hint flag is saved into state.json in the folder given to setup.
  EXPECT_TRUE(load_saved(folder / "state.json").overlayHintShown);

  // Later activations, also after a restart that reads the file, stay quiet; the file is
  // written again at each of them.
  for (int game_number = 0; game_number < 2; ++game_number) {
    no_game();
    cycle();
    // state.json is deleted before each later activation, yet no second hint appears; that
    // activation writes the file again.
    std::filesystem::remove(folder / "state.json");
    game(30);
    cycle();
    EXPECT_TRUE(state().active);
    EXPECT_TRUE(std::filesystem::exists(folder / "state.json"));
  }
  EXPECT_EQ(host.notifications().size(), 1u);
}

TEST_F(OverlayTest, TheBuildsDocumentIsReadAgainOnceAnHourOld) {
  struct Step {
    // age is the offset from start that `now` is set to; reads is the expected count of site
    // requests for the builds document.
    std::chrono::seconds age;  // since the first read
    std::size_t reads;
  };
  const std::vector<Step> steps = {
      {std::chrono::seconds(0), 1},    {std::chrono::seconds(3599), 1},
      {std::chrono::seconds(3600), 2},  // read again here ...
      {std::chrono::seconds(7199), 2},  // ... and dated at that moment
      {std::chrono::seconds(7200), 3},
  };
  const auto start = now;
  for (const auto& step : steps) {
    // Each step first ends the session so that activation runs again. no_game's advance of `now`
    // is then overwritten by start plus age.
    no_game();
    cycle();
    now = start + step.age;
    game(30);
    cycle();
    EXPECT_TRUE(state().active) << step.age.count();
    EXPECT_EQ(site_requests("/data/overlay.json"), step.reads) << step.age.count();
  }
}

TEST_F(OverlayTest, TheBuildsDocumentIsKeptEvenWithoutAnEntryForTheChampion) {
  // Teemo has no entry in BUILDS, so activation fails after the document has been fetched.
  live.set_json("/playerlist", Json::array({player(ME, "Teemo", "ORDER")}).dump());
  game(30);
  cycle();
  cycle();
  EXPECT_FALSE(state().active);
  EXPECT_EQ(site_requests("/data/overlay.json"), 1u);
  ASSERT_TRUE(state().builds);
  // The stored pair's first member is the time of the read; the second cycle did not fetch again,
  // because the document was still fresh.
  EXPECT_EQ(state().builds->first, now);
}

// A game at these times, from activation on; the samples' times.
TEST_F(OverlayTest, SamplesFollowTheGameClockEvery15Seconds) {
  // The activation cycle at 100 takes no sample. After that, each sample sets the next due time to
  // its own time plus 15: 102 gives 117, then 132, then 147. So 110, 116.9 and 131 are skipped,
  // 200 is sampled late, and the next one is due at 215.
  const std::vector<double> times = {100, 102, 110, 116.9, 117, 131, 132, 200};
  for (double t : times) {
    game(t);
    cycle();
  }
  std::vector<double> sampled;
  for (const auto& sample : state().samples) sampled.push_back(sample.t);
  EXPECT_EQ(sampled, (std::vector<double>{102, 117, 132, 200}));
  EXPECT_EQ(state().next_sample, 215);
}

TEST_F(OverlayTest, AnEmptyPlayerListSkipsTheSample) {
  game(100);
  cycle();
  // An empty player list gives no sample at 102, and next_sample stays 0, so the very next cycle
  // at 104 samples.
  live.set_json("/playerlist", "[]");
  game(102);
  cycle();
  EXPECT_TRUE(state().samples.empty());
  EXPECT_EQ(state().next_sample, 0);
  me();
  game(104);
  cycle();
  ASSERT_EQ(state().samples.size(), 1u);
  EXPECT_EQ(state().samples[0].t, 104);
}

TEST_F(OverlayTest, WithoutATeamTextNoSampleIsTaken) {
  auto mine = player(ME, "Yorick", "ORDER");
  // A numeric team is not a team text, so the state's team stays unset.
  mine["team"] = 100;
  live.set_json("/playerlist", Json::array({mine}).dump());
  game(100);
  cycle();
  ASSERT_TRUE(state().active);
  EXPECT_FALSE(state().team);
  // Clearing the requests lets the counts below cover only the tick at 115.
  live.server().clear_requests();
  game(115);
  cycle();
  EXPECT_TRUE(state().samples.empty());
  // Only the tick asked for the player list; the events are read only to watch for the
  // game's end.
  EXPECT_EQ(live_requests("/playerlist"), 1u);
  EXPECT_EQ(live_requests("/eventdata"), 1u);
  // Without a team, the team-fit table is never requested.
  EXPECT_EQ(site_requests("/data/team-fit.json"), 0u);
}

TEST_F(OverlayTest, SampleOfARealGameWithTheSitesRatings) {
  // The real end-of-game capture as the three documents, in a Mayhem game.
  const Json data = Json::parse(read_fixture("liveclient_allgamedata_aram_gameend_2.json"));
  Json stats = data["gameData"];
  // The recorded game is an ARAM one, so its mode is overwritten to make activation possible.
  stats["gameMode"] = "KIWI";
  live.set_json("/gamestats", stats.dump());
  live.set_json("/activeplayername", Json("summonerName3").dump());
  live.set_json("/playerlist", data["allPlayers"].dump());
  live.set_json("/eventdata", data["events"].dump());
  site.set_document("/data/team-fit.json",
                    R"({"champions":{"Yorick":[0.6,12],"Zoe":[0.45],"Vi":["0.9"]}})");
  cycle();  // activation
  ASSERT_TRUE(state().active);
  // The game time does not change between these two cycles, so the second one takes the first
  // sample, at the recorded time.
  cycle();
  const auto s = state();
  ASSERT_EQ(s.samples.size(), 1u);
  const auto& sample = s.samples[0];
  EXPECT_EQ(sample.t, 1551.8023681640625);
  EXPECT_EQ(sample.kills, 12);  // ORDER 73, CHAOS 61
  EXPECT_EQ(sample.levels, 0);
  EXPECT_EQ(sample.towers, 3);
  EXPECT_NEAR(sample.strength, 0.15, 1e-12);  // Yorick +0.1 for us, Zoe -0.05 for them
  // The result comes from the GameEnd event among the served events.
  EXPECT_EQ(s.result, "Win");
}

TEST_F(OverlayTest, TeamFitIsReadUntilOneUsableTableArrives) {
  struct Step {
    std::function<void(fakes::FakeSite&)> site;
    std::size_t reads;  // team-fit.json requests so far
    double strength;    // of this step's sample
  };
  // The table is re-read at each sample until one arrives with a list rating. A 503 failure, a
  // string rating and garbage each count as one more read. After [0.6] gives a strength of 0.1,
  // the changed 0.7 document is never fetched.
  const std::vector<Step> steps = {
      {[](fakes::FakeSite& s) { s.fail_with_status("/data/team-fit.json", 503); }, 1, 0},
      {[](fakes::FakeSite& s) {
         s.clear_failure("/data/team-fit.json");
         s.set_document("/data/team-fit.json", R"({"champions":{"Yorick":"0.6"}})");
       },
       2, 0},
      {[](fakes::FakeSite& s) { s.fail_with_garbage("/data/team-fit.json"); }, 3, 0},
      {[](fakes::FakeSite& s) {
         s.clear_failure("/data/team-fit.json");
         s.set_document("/data/team-fit.json", R"({"champions":{"Yorick":[0.6]}})");
       },
       4, 0.1},
      {[](fakes::FakeSite& s) {
         s.set_document("/data/team-fit.json", R"({"champions":{"Yorick":[0.7]}})");
       },
       4, 0.1},
  };
  game(100);
  cycle();
  double t = 100;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    steps[i].site(site);
    // Each step moves the game time forward 15 seconds, so every cycle is due for a sample.
    game(t += 15);
    cycle();
    EXPECT_EQ(site_requests("/data/team-fit.json"), steps[i].reads);
    EXPECT_NEAR(state().samples.back().strength, steps[i].strength, 1e-12);
  }
  // The table outlives the game.
  no_game();
  cycle();
  game(30);
  cycle();
  game(31);
  cycle();
  EXPECT_EQ(site_requests("/data/team-fit.json"), 4u);
  EXPECT_EQ(state().samples.size(), 1u);
}

TEST_F(OverlayTest, ResultIsTheFirstGameEndEventsResultText) {
  struct Case {
    std::string events;
    std::optional<std::string> result;
  };
  // Only the first GameEnd event counts, and only if its Result is a string. Events must be an
  // array.
  const std::vector<Case> cases = {
      {R"({"Events":[{"EventName":"GameStart"},{"EventName":"GameEnd","Result":"Lose"}]})", "Lose"},
      {R"({"Events":[{"EventName":"GameEnd"},{"EventName":"GameEnd","Result":"Win"}]})",
       std::nullopt},
      {R"({"Events":[{"EventName":"GameEnd","Result":1}]})", std::nullopt},
      {R"({"Events":[{"EventName":"ChampionKill"}]})", std::nullopt},
      {R"({"Events":{"EventName":"GameEnd","Result":"Win"}})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.events);
    overlay::end_game(app);
    live.set_json("/eventdata", c.events);
    game(100);
    // The cycle at 100 activates; the result is read with the sample at 101.
    cycle();
    game(101);
    cycle();
    EXPECT_EQ(state().result, c.result);
  }
  // A result once found stays when a later sample finds none.
  overlay::end_game(app);
  live.set_json("/eventdata", cases[0].events);
  game(100);
  cycle();
  game(101);
  cycle();
  live.set_json("/eventdata", R"({"Events":[]})");
  game(120);
  cycle();
  EXPECT_EQ(state().samples.size(), 2u);
  EXPECT_EQ(state().result, "Lose");
}

TEST_F(OverlayTest, SleepsTwoSecondsOnlyWhileActiveInSmartMode) {
  game(30);
  EXPECT_EQ(cycle(), overlay::OVERLAY_SMART_PERIOD);
  set_saved(&Saved::overlayAllGame, true);
  // Turning on all-game mode brings the normal period back while still active, and so does the
  // game ending.
  EXPECT_EQ(cycle(), overlay::OVERLAY_PERIOD);
  set_saved(&Saved::overlayAllGame, false);
  no_game();
  EXPECT_EQ(cycle(), overlay::OVERLAY_PERIOD);
  EXPECT_EQ(overlay::OVERLAY_SMART_PERIOD, std::chrono::seconds(2));
  EXPECT_EQ(overlay::OVERLAY_PERIOD, std::chrono::seconds(5));
}

}  // namespace
}  // namespace tolvenar::testing
