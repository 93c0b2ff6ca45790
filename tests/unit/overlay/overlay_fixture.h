// An overlay under test: the shell set up on the fake host (no background threads), the fake
// Live Client Data service, the fake site, and a monotonic clock the test moves by hand.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "fakes/fake_live_client.h"
#include "fakes/fake_site.h"
#include "fakes/host/fake_host.h"
#include "main/setup.h"
#include "net/http.h"
#include "net/json.h"
#include "overlay/overlay_loop.h"
#include "overlay/overlay_window.h"
#include "support/files.h"
#include "support/patient_agents.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace tolvenar::testing {

using test_support::ScopedSiteConfig;
using test_support::setup_without_threads;
using test_support::TempDir;
using test_support::tiny_icon;

inline std::string read_fixture(const std::string& name) {
  return test_support::read_fixture(OVERLAY_FIXTURES_DIR, name);
}

// The site's quick builds: Yorick's entry has nested keys out of order and an id in
// another letter case than the champion name the game reports.
inline constexpr const char* BUILDS = R"({
  "patch": "25.14",
  "champions": [
    {"id": "Ezreal", "name": "Ezreal"},
    {"zeta": {"b": 2, "a": 1}, "name": "Yorick", "id": "yorick", "skills": ["Q", "E", "W"],
     "icon": "/icons/champions/yorick.png",
     "augments": {"gold": [{"name": "Typhoon", "icon": "/icons/augments/1234.png"}]}}
  ]
})";

inline constexpr const char* YORICK_BUILD =
    R"({"augments":{"gold":[{"icon":"/icons/augments/1234.png","name":"Typhoon"}]},)"
    R"("icon":"/icons/champions/yorick.png","id":"yorick","name":"Yorick",)"
    R"("skills":["Q","E","W"],"zeta":{"a":1,"b":2}})";

inline constexpr const char* ME = "Me#EUW";

// A player object as "/playerlist" gives it.
inline Json player(const std::string& riot_id, const std::string& champion, const std::string& team,
                   Json level = 1, bool dead = false, int kills = 0) {
  return Json{{"riotId", riot_id},
              {"summonerName", riot_id.substr(0, riot_id.find('#'))},
              {"rawChampionName", "game_character_displayname_" + champion},
              {"team", team},
              {"level", std::move(level)},
              {"isDead", dead},
              {"scores", {{"kills", kills}}}};
}

// Public: the tables of cases arrange the fakes through lambdas.
class OverlayTest : public ::testing::Test {
 public:
  void SetUp() override {
    site.set_document("/data/overlay.json", BUILDS);
    app = std::make_shared<App>(host);
    app->icon = tiny_icon();
    ASSERT_TRUE(setup_without_threads(app, folder).ok());
    services.live = overlay::LiveAgent{build_local_agent(), live.base_url()};
    services.now = [this] { return now; };
    live.set_json("/activeplayername", Json(ME).dump());
    me();
    host.clear_calls();
  }

  // "/gamestats" of a game at time t.
  void game(double t, const std::string& mode = "KIWI") {
    live.set_json("/gamestats", Json{{"gameMode", mode}, {"gameTime", t}}.dump());
  }
  // The game's service has gone away for good: it does not answer, and has not for the
  // grace period a session allows it.
  void no_game() {
    live.set_reply("/gamestats", fakes::Reply::error(404));
    now += overlay::LIVE_SILENCE_GRACE;
  }

  // The player list: my Yorick on ORDER with this level and death, and one enemy.
  void me(Json level = 1, bool dead = false) {
    live.set_json("/playerlist",
                  Json::array({player("Other#EUW", "Zoe", "CHAOS", 3),
                               player(ME, "Yorick", "ORDER", std::move(level), dead)})
                      .dump());
  }

  std::chrono::seconds cycle() { return overlay::overlay_cycle(app, services); }

  overlay::State state() {
    std::lock_guard lock(app->overlay.mutex);
    return app->overlay.value;
  }

  void set_saved(bool Saved::*flag, bool value) {
    std::lock_guard lock(app->store.mutex);
    app->store.saved.*flag = value;
  }

  std::size_t live_requests(const std::string& path) {
    std::size_t count = 0;
    for (const auto& request : live.requests())
      if (request.path() == "/liveclientdata" + path) ++count;
    return count;
  }
  std::size_t site_requests(const std::string& path) {
    std::size_t count = 0;
    for (const auto& request : site.requests())
      if (request.path() == path) ++count;
    return count;
  }
  std::size_t calls_starting(const std::string& prefix) {
    std::size_t count = 0;
    for (const auto& call : host.calls())
      if (call.starts_with(prefix)) ++count;
    return count;
  }

  std::string build_script() const {
    return std::string("window.showBuild({\"build\":") + YORICK_BUILD +
           ",\"patch\":\"25.14\",\"site\":\"" + site.origin() + "\"})";
  }

  TempDir scratch{"tolvenar-overlay"};
  std::filesystem::path folder = scratch.path();
  fakes::FakeHost host;
  fakes::FakeLiveClient live{0};
  fakes::FakeSite site;
  ScopedSiteConfig site_config_scope{{site.origin(), site.cert_file()}};
  test_support::ScopedLeastTimeout patient_agents;
  AppHandle app;
  overlay::OverlayServices services;
  std::chrono::steady_clock::time_point now{std::chrono::hours(100)};
};

}  // namespace tolvenar::testing
