// End to end: a Mayhem game as the program lives through it. A process of the user's named
// like the game client's UI program carries the port and password of a fake client on its
// command line; the client goes from champion select into the game, whose Live Client Data
// service answers on the fixed port 2999; then the game ends and the service goes away.
//
// The test runs in a process table and a network of its own where the system allows it, so
// the client's process and the port are the test's alone; elsewhere both are the machine's
// and the test runs alone (see CMakeLists.txt).
#include <signal.h>
#include <sys/wait.h>

#include "fakes/fake_game_client.h"
#include "fakes/fake_live_client.h"
#include "fakes/fake_site.h"
#include "fixture.h"
#include "net/json.h"
#include "support/champ_select.h"
#include "support/processes.h"

namespace tolvenar::e2e {
namespace {

using namespace std::chrono_literals;
using fakes::RecordedRequest;

constexpr const char* PHASE = "/lol-gameflow/v1/gameflow-phase";
constexpr const char* SESSION = "/lol-gameflow/v1/session";
constexpr const char* CHAMP_SELECT = "/lol-champ-select/v1/session";
constexpr const char* ME = "summonerName3#EUW";  // Yorick, team ORDER
constexpr const char* HINT_TITLE = "Your quick build is on screen";
constexpr const char* HINT_BODY =
    "It shows over League in Borderless or Windowed mode. Ctrl+Shift+O hides it, and the tray "
    "menu turns it off.";

Json real_fixture(const std::string& name) {
  return Json::parse(test_support::read_fixture(REAL_FIXTURES_DIR, name));
}

// Requests made by a web view (the program's own requests carry no browser name).
bool from_web_view(const RecordedRequest& request) {
  return request.header("User-Agent").value_or("").find("AppleWebKit") != std::string::npos;
}

std::size_t count_gets(const std::vector<RecordedRequest>& requests, const std::string& path,
                       bool (*also)(const RecordedRequest&) = nullptr) {
  std::size_t count = 0;
  for (const auto& request : requests)
    if (request.method == "GET" && request.path() == path && (!also || also(request))) ++count;
  return count;
}

// A process of this user whose program name is the client's UI program, with the client's
// port and password among its arguments. Killed when it goes.
class ClientUxProcess {
 public:
  ClientUxProcess(const std::filesystem::path& folder, const fakes::FakeGameClient& client) {
    const auto program = folder / "LeagueClientUx.exe";
    std::filesystem::create_symlink(TOLVENAR_IDLE_PROGRAM, program);
    std::vector<std::string> args = {program.string(), "--riotclient-app-port=50000",
                                     "--app-port=" + std::to_string(client.port()),
                                     "--remoting-auth-token=" + client.password(),
                                     "--locale=en_GB"};
    std::vector<gchar*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                       &pid_, &error))
      throw std::runtime_error(error ? error->message : "spawn");
  }
  ~ClientUxProcess() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ClientUxProcess(const ClientUxProcess&) = delete;
  ClientUxProcess& operator=(const ClientUxProcess&) = delete;

 private:
  GPid pid_ = 0;
};

class GameEndToEnd : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (IsSkipped()) return;
    try {
      live = std::make_unique<fakes::FakeLiveClient>(2999);
    } catch (const std::exception& error) {
      GTEST_SKIP() << "port 2999 (the game's Live Client Data service) is taken: " << error.what();
    }
    site.serve_game_data();
    desktop->use_site(site.origin(), site.cert_file());
  }
  void TearDown() override {
    client_ux.reset();
    EndToEnd::TearDown();
  }

  // The client in a Mayhem champion select, its process running, and the program started
  // hidden; the program's process id.
  pid_t launch_in_champion_select() {
    client_in("ChampSelect");
    champion_select();
    client_ux = std::make_unique<ClientUxProcess>(desktop->home(), client);
    return desktop->launch({"--hidden"});
  }
  std::string errors() const { return read(desktop->home() / "stderr.txt"); }

  // The client in this game-flow phase of a Mayhem game.
  void client_in(const std::string& phase) {
    client.set_json(PHASE, Json(phase).dump());
    client.set_json(
        SESSION,
        Json{{"phase", phase},
             {"gameData", {{"gameId", 7001}, {"queue", {{"id", 2400}, {"gameMode", "KIWI"}}}}}}
            .dump());
  }

  // The champion select: the player's own Yorick, an allied Ezreal and Zoe on the bench.
  void champion_select() {
    client.set_json(CHAMP_SELECT, test_support::yorick_champ_select(
                                      real_fixture("lcu_champ_select_session_custom_blind.json"))
                                      .dump());
  }

  // The game at game time `t`, from a real capture: Mayhem's mode, Riot ids on the players,
  // and the end event only once the game is over.
  void game_at(double t, bool over) {
    Json data = real_fixture("liveclient_allgamedata_aram_gameend_2.json");
    data["gameData"]["gameMode"] = "KIWI";
    data["gameData"]["gameTime"] = t;
    for (auto& player : data["allPlayers"])
      player["riotId"] = player["summonerName"].get<std::string>() + "#EUW";
    data["activePlayer"]["riotId"] = ME;
    Json& events = data["events"]["Events"];
    if (!over) {
      Json ongoing = Json::array();
      for (const auto& event : events)
        if (event.value("EventName", "") != "GameEnd") ongoing.push_back(event);
      events = ongoing;
    }
    live->set_json("/gamestats", data["gameData"].dump());
    live->set_json("/activeplayername", Json(ME).dump());
    live->set_json("/playerlist", data["allPlayers"].dump());
    live->set_json("/eventdata", data["events"].dump());
    live->set_json("/allgamedata", data.dump());
  }

  // The program's companion window: titled like the main window, 400 x 600 and shown.
  unsigned long companion(pid_t pid) const {
    for (unsigned long window : desktop->windows_titled(pid, "Tolvenar"))
      if (desktop->size(window) == Desktop::Size{400, 600} && desktop->viewable(window))
        return window;
    return 0;
  }
  unsigned long overlay(pid_t pid) const {
    const auto windows = desktop->windows_titled(pid, "Tolvenar overlay");
    return windows.empty() ? 0 : windows.front();
  }
  std::size_t hints() const {
    std::size_t count = 0;
    for (const auto& note : desktop->notes()) count += note.title == HINT_TITLE;
    return count;
  }

  fakes::FakeSite site;
  fakes::FakeGameClient client{"e2e-FAKEfakeFAKE"};
  std::unique_ptr<fakes::FakeLiveClient> live;
  std::unique_ptr<ClientUxProcess> client_ux;
};

TEST_F(GameEndToEnd, MayhemGameFromChampionSelectThroughTheOverlayToTheReview) {
  const pid_t pid = launch_in_champion_select();

  // Champion select: the companion opens by itself and its page takes the pick view (it
  // loads the ratings to rank the choices).
  ASSERT_TRUE(spin_until([&] { return companion(pid) != 0; })) << errors();
  EXPECT_TRUE(spin_until(
      [&] { return count_gets(site.requests(), "/data/team-fit.json", from_web_view) > 0; }));
  EXPECT_EQ(overlay(pid), 0u);

  // The game starts: the overlay comes up over it with the build, and the first use is
  // explained once.
  game_at(30, false);
  client_in("InProgress");
  ASSERT_TRUE(spin_until([&] { return overlay(pid) && desktop->viewable(overlay(pid)); }))
      << errors();
  const unsigned long card = overlay(pid);
  EXPECT_EQ(desktop->size(card), (Desktop::Size{290, 560}));
  EXPECT_TRUE(desktop->undecorated(card));
  EXPECT_TRUE(desktop->kept_above(card));
  ASSERT_TRUE(spin_until([&] { return hints() > 0; }));
  EXPECT_EQ(desktop->notes(), (std::vector<Note>{{HINT_TITLE, HINT_BODY}}));
  EXPECT_TRUE(spin_until([&] { return saved() && saved()->overlayHintShown; }));
  // The companion page builds its in-game view (only that view needs the damage types).
  EXPECT_TRUE(spin_until(
      [&] { return count_gets(site.requests(), "/data/damage-types.json", from_web_view) > 0; }));

  // The web engine's processes end under the game, as the system's memory killer ends the
  // largest: the windows load their pages again by themselves, the companion takes the game's
  // view again (its new page fetches the damage types once more), and the overlay stays where
  // it is, above the game. Main's page has loaded, so no process is still being started.
  ASSERT_TRUE(spin_until([&] { return count_gets(site.requests(), "/", from_web_view) > 0; }));
  const auto place = desktop->geometry(card);
  const auto processes = test_support::web_processes(pid);
  ASSERT_FALSE(processes.empty());
  for (pid_t process : processes) kill(process, SIGKILL);
  EXPECT_TRUE(spin_until([&] {
    return count_gets(site.requests(), "/data/damage-types.json", from_web_view) > 1;
  })) << errors();
  EXPECT_EQ(desktop->geometry(card), place);
  EXPECT_TRUE(desktop->viewable(card));
  EXPECT_TRUE(desktop->kept_above(card));

  // The user closes the companion during the game; the game goes on past five minutes and
  // is sampled there.
  const unsigned long in_game = companion(pid);
  ASSERT_NE(in_game, 0u);
  desktop->request_close(in_game);
  ASSERT_TRUE(spin_until([&] { return companion(pid) == 0; }));
  // A companion cycle that began before the close has ended once the next one asks for
  // the phase; from then on the loop knows the window was closed.
  client.server().clear_requests();
  ASSERT_TRUE(spin_until([&] { return count_gets(client.requests(), PHASE) > 0; }));
  // Ten minutes first, and the end only once a cycle has seen them: were both given at once,
  // a cycle that read the game time just before the requests are cleared would take its
  // sample and note the end from the same events, and no later cycle would read them again.
  game_at(600, false);
  live->server().clear_requests();
  ASSERT_TRUE(spin_until([&] {
    // A cycle that read the game time after it was ten minutes has sampled the game there (a
    // sample reads the events after the game time of its cycle), or one before it had.
    const auto requests = live->requests();
    const auto stats = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
      return r.path() == "/liveclientdata/gamestats";
    });
    return std::find_if(stats, requests.end(), [](const auto& r) {
             return r.path() == "/liveclientdata/eventdata";
           }) != requests.end();
  }));
  game_at(600, true);

  // The game is over: the client leaves the game and the game's service goes away. The
  // overlay goes, and the review of a game that long brings the companion back.
  client_in("EndOfGame");
  live->server().stop();
  EXPECT_TRUE(spin_until([&] { return overlay(pid) == 0; }));
  EXPECT_TRUE(spin_until([&] { return companion(pid) != 0; })) << errors();
  EXPECT_EQ(hints(), 1u);
  EXPECT_FALSE(desktop->wait_exit(pid, 10ms));
}

// The next champion select finds the companion still open: the same window loads its page
// afresh (the new page fetches the ratings again; a page fetches them once per load).
TEST_F(GameEndToEnd, NextChampionSelectLoadsTheOpenCompanionPageAfresh) {
  const pid_t pid = launch_in_champion_select();
  const auto ratings = [&] {
    return count_gets(site.requests(), "/data/team-fit.json", from_web_view);
  };
  ASSERT_TRUE(spin_until([&] { return companion(pid) != 0; })) << errors();
  ASSERT_TRUE(spin_until([&] { return ratings() == 1; }));
  const unsigned long window = companion(pid);

  // Back in the lobby, seen by a companion cycle, then a new champion select.
  client_in("Lobby");
  client.server().clear_requests();
  ASSERT_TRUE(spin_until([&] { return count_gets(client.requests(), PHASE) > 0; }));
  client_in("ChampSelect");
  EXPECT_TRUE(spin_until([&] { return ratings() == 2; })) << errors();
  EXPECT_EQ(companion(pid), window);
}

}  // namespace
}  // namespace tolvenar::e2e
