// A companion under test: the fake host, an application handle, the fake game client (found
// through its lockfile), the fake Live Client Data service and the fake site, and a loop
// pointed at them with a clock the test moves.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/discovery.h"
#include "companion/companion_loop.h"
#include "fakes/fake_game_client.h"
#include "fakes/fake_live_client.h"
#include "fakes/fake_site.h"
#include "fakes/host/fake_host.h"
#include "net/http.h"
#include "support/files.h"
#include "support/patient_agents.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace tolvenar::companion::testing {

inline constexpr const char* PHASE = "/lol-gameflow/v1/gameflow-phase";
inline constexpr const char* SESSION = "/lol-gameflow/v1/session";
inline constexpr const char* CHAMP_SELECT = "/lol-champ-select/v1/session";
inline constexpr const char* REGION = "/riotclient/region-locale";
inline constexpr const char* TOKEN = "/lol-rso-auth/v1/authorization/access-token";
inline constexpr const char* MAYHEM_SESSION = R"({"gameData":{"queue":{"gameMode":"KIWI"}}})";

inline std::string real_fixture(const std::string& name) {
  return test_support::read_fixture(REAL_FIXTURES_DIR, name);
}

inline Json real_json(const std::string& name) { return Json::parse(real_fixture(name)); }

class CompanionTest : public ::testing::Test {
 protected:
  CompanionTest() {
    app = std::make_shared<App>(host);

    loop.discover = [this]() -> std::optional<GameClient> {
      ++searches;
      return discover_game_client({folder / "lockfile"}, [] { return std::nullopt; });
    };
    loop.live.base = live.base_url();
    loop.now = [this] { return now; };
  }

  ~CompanionTest() override { game.reset(); }

  // Starts the game client; it writes its lockfile, so the next search finds it.
  fakes::FakeGameClient& start_client(const std::string& password = "FAKEfakeFAKEfakeFAKE00") {
    game = std::make_unique<fakes::FakeGameClient>(password, folder);
    return *game;
  }

  // The client reports this phase in a game of this mode.
  void client_in(const std::string& phase, const std::string& mode = "KIWI") {
    game->set_json(PHASE, Json(phase).dump());
    game->set_json(SESSION, Json{{"gameData", {{"queue", {{"gameMode", mode}}}}}}.dump());
  }

  std::chrono::seconds cycle() { return companion_cycle(app, loop); }

  companion::State state() {
    std::lock_guard lock(app->companion.mutex);
    return app->companion.value;
  }

  std::vector<std::string> scripts() {
    auto window = host.window("companion");
    return window ? window->scripts : std::vector<std::string>{};
  }

  // The page of window "companion" finishes loading.
  void page_loaded() {
    host.load_page("companion", host::PageLoad::Started, "tolvenar://app/companion.html");
    host.load_page("companion", host::PageLoad::Finished, "tolvenar://app/companion.html");
  }

  std::size_t client_requests(const std::string& path) {
    std::size_t n = 0;
    for (const auto& request : game->requests()) n += request.path() == path;
    return n;
  }

  std::size_t live_requests() { return live.requests().size(); }

  test_support::TempDir scratch{"tolvenar-companion"};
  std::filesystem::path folder = scratch.path();
  fakes::FakeHost host;
  fakes::FakeSite site;
  test_support::ScopedSiteConfig site_config_scope{{site.origin(), site.cert_file()}};
  test_support::ScopedLeastTimeout patient_agents;
  fakes::FakeLiveClient live{0};
  std::unique_ptr<fakes::FakeGameClient> game;
  AppHandle app;
  CompanionLoop loop;
  Clock::time_point now{std::chrono::hours(1000)};
  int searches = 0;
};

}  // namespace tolvenar::companion::testing
