/*
 * Scripts the fake site, game client and live game service through the states a game passes. The
 * constructor sets up the site page, puts the client in the lobby and loads a captured end-of-game
 * payload. start_game and end_game then drive the client's phases and the live service in order,
 * waiting on the program's own requests to the live service before moving on. game_at rebuilds the
 * live endpoints from a fresh copy of the capture on each call, so edits never pile up.
 */
#include "world.h"

#include <thread>
#include <vector>

#include "support/champ_select.h"
#include "support/files.h"

namespace tolvenar::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* PHASE = "/lol-gameflow/v1/gameflow-phase";
constexpr const char* SESSION = "/lol-gameflow/v1/session";
constexpr const char* CHAMP_SELECT = "/lol-champ-select/v1/session";
constexpr const char* ME = "summonerName3#EUW";  // Yorick, team ORDER in the capture

// A fixture that is not valid JSON makes the parser throw.
nlohmann::json fixture(const std::string& name) {
  return nlohmann::json::parse(test_support::read_fixture(REAL_FIXTURES_DIR, name));
}

constexpr const char* SITE_PAGE = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Tolvenar</title>
<style>body{font-family:sans-serif;margin:0;background:#101418;color:#e8e8e8}
header{padding:24px 40px;background:#1b222a}main{padding:24px 40px;max-width:900px}
.card{background:#1b222a;border-radius:8px;padding:16px;margin:12px 0}</style></head>
<body><header><h1>Tolvenar</h1><p>ARAM Mayhem builds, augments and tier lists</p></header>
<main id="list"></main>
<script>
const list = document.getElementById("list");
for (let i = 1; i <= 40; ++i) {
  const card = document.createElement("div");
  card.className = "card";
  card.textContent = "Champion " + i + ": core build, augment picks and win rate by patch.";
  list.appendChild(card);
}
</script></body></html>)";

}  // namespace

World::World(const fs::path& folder) : client_ux_folder_(folder) {
  for (fakes::HttpsServer* server : {&site.server(), &client.server(), &live.server()})
    server->set_keep_alive(true);
  site.set_document("/", SITE_PAGE, "text/html; charset=utf-8");
  site.serve_game_data();
  client.set_json("/riotclient/region-locale", R"({"locale":"en_GB","region":"EUW"})");
  client.set_json("/lol-rso-auth/v1/authorization/access-token", R"({"token":"FAKEtoken"})");
  client_in("Lobby", 7000);
  capture_ = fixture("liveclient_allgamedata_aram_gameend_2.json");
  for (auto& player : capture_["allPlayers"])
    player["riotId"] = player["summonerName"].get<std::string>() + "#EUW";
  capture_["activePlayer"]["riotId"] = ME;
  no_game();
}

std::unique_ptr<Process> World::start_client_ux() {
  const fs::path program = client_ux_folder_ / "LeagueClientUx.exe";
  // The program is started under the name LeagueClientUx.exe. A symlink left by an earlier call is
  // reused.
  if (!fs::exists(program)) fs::create_symlink(BENCH_IDLE_PROGRAM, program);
  return std::make_unique<Process>(
      std::vector<std::string>{program.string(), "--app-port=" + std::to_string(client.port()),
                               "--remoting-auth-token=" + client.password(), "--locale=en_GB"},
      std::vector<std::string>{}, client_ux_folder_);
}

void World::client_in(const std::string& phase, long game_id) {
  // The phase endpoint answers a bare JSON string, for example "Lobby" with its quotes.
  client.set_json(PHASE, nlohmann::json(phase).dump());
  client.set_json(
      SESSION,
      nlohmann::json{
          {"phase", phase},
          {"gameData", {{"gameId", game_id}, {"queue", {{"id", 2400}, {"gameMode", "KIWI"}}}}}}
          .dump());
}

void World::champion_select() {
  client.set_json(CHAMP_SELECT, test_support::yorick_champ_select(
                                    fixture("lcu_champ_select_session_custom_blind.json"))
                                    .dump());
}

void World::game_at(double t, bool over) {
  auto data = capture_;
  data["gameData"]["gameMode"] = "KIWI";
  data["gameData"]["gameTime"] = t;
  auto& events = data["events"]["Events"];
  if (!over) {
    auto ongoing = nlohmann::json::array();
    // While the game runs, the GameEnd event is dropped, so only a call with over set reports the
    // end.
    for (const auto& event : events)
      if (event.value("EventName", "") != "GameEnd") ongoing.push_back(event);
    events = ongoing;
  }
  live.clear();
  live.set_json("/gamestats", data["gameData"].dump());
  live.set_json("/activeplayername", nlohmann::json(ME).dump());
  live.set_json("/playerlist", data["allPlayers"].dump());
  live.set_json("/eventdata", data["events"].dump());
  live.set_json("/allgamedata", data.dump());
}

void World::no_game() {
  live.clear();
  live.set_reply("/gamestats", fakes::Reply::error(404));
}

bool World::live_asked_for(const std::string& path) {
  // Requests are matched on the full path under /liveclientdata, so callers pass only the part
  // after it.
  for (const auto& r : live.requests())
    if (r.path() == "/liveclientdata" + path) return true;
  return false;
}

bool World::site_served_page_to_web_view() {
  for (const auto& r : site.requests())
    if (r.method == "GET" && r.path() == "/" &&
        r.header("User-Agent").value_or("").find("AppleWebKit") != std::string::npos)
      return true;
  return false;
}

void World::start_game(long game_id) {
  // The champion select session is in place before the phase names it.
  champion_select();
  client_in("ChampSelect", game_id);
  std::this_thread::sleep_for(4s);
  client_in("InProgress", game_id);
  // Requests are cleared before the live data appears, so the wait below sees only requests made
  // in this game.
  live.server().clear_requests();
  game_at(30, false);
  // The overlay loop activates within its 5 s period and then ticks on "/playerlist".
  wait_until([&] { return live_asked_for("/activeplayername"); }, 20s);
  std::this_thread::sleep_for(3s);
}

void World::end_game(long game_id) {
  live.server().clear_requests();
  // Game time 600 with the GameEnd event kept; the wait is for the program to read the events.
  game_at(600, true);
  wait_until([&] { return live_asked_for("/eventdata"); }, 20s);
  client_in("EndOfGame", game_id);
  live.server().clear_requests();
  no_game();
  // After the end, /gamestats answers 404; the wait is for a poll that meets it.
  wait_until([&] { return live_asked_for("/gamestats"); }, 20s);
  std::this_thread::sleep_for(3s);  // the review reaches the companion
  client_in("Lobby", game_id);
  std::this_thread::sleep_for(3s);
  // The site's and client's request logs are cleared so that later checks, such as
  // site_served_page_to_web_view, see only new requests.
  site.server().clear_requests();
  client.server().clear_requests();
}

}  // namespace tolvenar::bench
