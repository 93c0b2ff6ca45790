// tolvenar-bench-footprint: the footprint benchmark. Run it through bench/footprint, which
// builds it and gives it an X display and a session bus.
//
// Against the project's own fakes (the site, the game client found among the user's
// processes, and the game's Live Client Data service on its fixed port 2999) it measures,
// in one run and one session:
//  - the reference: a bare WebKitGTK window on the site's page;
//  - (a) the program idle in the tray, its main window on the same page;
//  - (b) the program in a game with its three windows open (main, companion, overlay);
//  - (d) the program's own (native) process CPU time per minute of that game;
// each over several runs that alternate the reference and the program, as medians; then
//  - (c) the program through N scripted games: the private memory (USS) of its process
//    tree after the fifth game and after the last.
// Memory is read from /proc/PID/smaps_rollup over the whole process tree (the web
// processes are children of the program). It prints figures and ratios; it asserts
// nothing.
#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_game_client.h"
#include "fakes/fake_live_client.h"
#include "fakes/fake_site.h"
#include "net/json.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tolvenar::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* PHASE = "/lol-gameflow/v1/gameflow-phase";
constexpr const char* SESSION = "/lol-gameflow/v1/session";
constexpr const char* CHAMP_SELECT = "/lol-champ-select/v1/session";
constexpr const char* ME = "summonerName3#EUW";  // Yorick, team ORDER in the capture

struct Options {
  int runs = 3;
  int games = 50;
  int settle_s = 10;
  int cpu_s = 60;
  bool growth = true;
};

void say(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

// ------------------------------------------------------------------ processes and memory

// One kind of process of a tree: the program's own (native), its web processes, its network
// process, anything else.
struct Part {
  double pss_mib = 0;
  double uss_mib = 0;
  double anon_mib = 0;  // anonymous memory resident (heap, JS heap, pixels), not file-backed
  int count = 0;
};

struct Memory {
  double pss_mib = 0;
  double uss_mib = 0;
  std::map<std::string, Part> parts;  // by kind
};

std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    children[parent].push_back(std::stoi(name));
  }
  std::vector<pid_t> tree = {root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (pid_t child : children[tree[i]]) tree.push_back(child);
  }
  return tree;
}

std::string kind_of(pid_t pid, pid_t root) {
  if (pid == root) return "native";
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string comm;
  std::getline(in, comm);
  // The kernel keeps 15 characters of a program's name.
  if (comm.rfind("WebKitWebProces", 0) == 0) return "web";
  if (comm.rfind("WebKitNetworkPr", 0) == 0) return "network";
  return "other";
}

Memory tree_memory(pid_t root) {
  Memory memory;
  for (pid_t pid : process_tree(root)) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    if (!in) continue;
    Part& part = memory.parts[kind_of(pid, root)];
    ++part.count;
    std::string key;
    long value = 0;
    std::string unit;
    while (in >> key) {
      if (key == "Pss:" || key == "Private_Clean:" || key == "Private_Dirty:" ||
          key == "Anonymous:") {
        in >> value >> unit;
        const double mib = value / 1024.0;
        if (key == "Pss:")
          part.pss_mib += mib;
        else if (key == "Anonymous:")
          part.anon_mib += mib;
        else
          part.uss_mib += mib;
      } else {
        std::getline(in, unit);
      }
    }
  }
  for (const auto& [kind, part] : memory.parts) {
    memory.pss_mib += part.pss_mib;
    memory.uss_mib += part.uss_mib;
  }
  return memory;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The tree's memory once it has settled: the median of three readings a second apart (the
// parts are those of the reading with the median PSS).
Memory settled_memory(pid_t root, const Options& options) {
  std::this_thread::sleep_for(std::chrono::seconds(options.settle_s));
  std::vector<Memory> readings;
  std::vector<double> uss;
  for (int i = 0; i < 3; ++i) {
    readings.push_back(tree_memory(root));
    uss.push_back(readings.back().uss_mib);
    std::this_thread::sleep_for(1s);
  }
  std::sort(readings.begin(), readings.end(),
            [](const Memory& a, const Memory& b) { return a.pss_mib < b.pss_mib; });
  Memory m = readings[1];
  m.uss_mib = median(uss);
  return m;
}

// User plus system CPU time of one process, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  // Fields from the state on: utime and stime are the 12th and 13th after it.
  for (int i = 0; i < 13 && rest >> field; ++i) {
    if (i == 11 || i == 12) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class Process {
 public:
  Process(std::vector<std::string> argv, const std::vector<std::string>& env,
          const fs::path& folder) {
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> copy = env;
    for (auto& e : copy) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string log = (folder / "stderr.txt").string();
    GError* error = nullptr;
    if (!g_spawn_async(
            folder.c_str(), args.data(), envp.data(),
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
            [](gpointer path) {
              prctl(PR_SET_PDEATHSIG, SIGKILL);
              if (FILE* f = std::fopen(static_cast<const char*>(path), "a")) dup2(fileno(f), 2);
            },
            const_cast<char*>(log.c_str()), &pid_, &error)) {
      throw std::runtime_error(error ? error->message : "cannot start " + argv[0]);
    }
  }
  ~Process() { stop(); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  pid_t pid() const { return pid_; }
  bool alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  void stop() {
    if (pid_ <= 0) return;
    const auto tree = process_tree(pid_);
    for (pid_t p : tree) kill(p, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  GPid pid_ = 0;
};

// The program's windows as X lists them: how many top-level windows carry each title.
std::string windows_on_screen() {
  std::string listing;
  if (FILE* pipe = popen("xwininfo -root -tree 2>/dev/null", "r")) {
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) listing += buffer;
    pclose(pipe);
  }
  auto count = [&](const std::string& title) {
    std::size_t n = 0;
    for (auto at = listing.find(title); at != std::string::npos; at = listing.find(title, at + 1))
      ++n;
    return std::to_string(n);
  };
  return "windows titled \"Tolvenar\": " + count("\"Tolvenar\"") +
         ", \"Tolvenar overlay\": " + count("\"Tolvenar overlay\"");
}

// ------------------------------------------------------------------ the world around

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

class World {
 public:
  explicit World(const fs::path& folder) : client_ux_folder_(folder) {
    for (fakes::HttpsServer* server : {&site.server(), &client.server(), &live.server()})
      server->set_keep_alive(true);
    site.set_document("/", SITE_PAGE, "text/html; charset=utf-8");
    site.set_document("/data/app-status.json", R"({"livePatch":"25.1","pbeBuild":"25.2.1"})");
    site.set_document("/data/overlay.json",
                      R"({"patch":"25.14","champions":[{"id":"Ezreal","name":"Ezreal"},)"
                      R"({"id":"Yorick","name":"Yorick","skills":["Q","E","W"]}]})");
    site.set_document("/data/team-fit.json",
                      R"({"champions":{"Yorick":[0.6,12],"Ezreal":[0.5,10],"Zoe":[0.45]},)"
                      R"("ids":{"Yorick":83,"Ezreal":81,"Zoe":142}})");
    site.set_document("/data/augment-picks.json", R"({"champions":{}})");
    site.set_document("/data/damage-types.json", R"({"champions":{}})");
    client.set_json("/riotclient/region-locale", R"({"locale":"en_GB","region":"EUW"})");
    client.set_json("/lol-rso-auth/v1/authorization/access-token", R"({"token":"FAKEtoken"})");
    client_in("Lobby", 7000);
    capture_ = fixture("liveclient_allgamedata_aram_gameend_2.json");
    for (auto& player : capture_["allPlayers"])
      player["riotId"] = player["summonerName"].get<std::string>() + "#EUW";
    capture_["activePlayer"]["riotId"] = ME;
    no_game();
  }

  // The client's UI process, with the client's port and password on its command line.
  std::unique_ptr<Process> start_client_ux() {
    const fs::path program = client_ux_folder_ / "LeagueClientUx.exe";
    if (!fs::exists(program)) fs::create_symlink(BENCH_IDLE_PROGRAM, program);
    return std::make_unique<Process>(
        std::vector<std::string>{program.string(), "--app-port=" + std::to_string(client.port()),
                                 "--remoting-auth-token=" + client.password(), "--locale=en_GB"},
        std::vector<std::string>{}, client_ux_folder_);
  }

  void client_in(const std::string& phase, long game_id) {
    client.set_json(PHASE, nlohmann::json(phase).dump());
    client.set_json(
        SESSION,
        nlohmann::json{
            {"phase", phase},
            {"gameData", {{"gameId", game_id}, {"queue", {{"id", 2400}, {"gameMode", "KIWI"}}}}}}
            .dump());
  }

  void champion_select() {
    auto session = fixture("lcu_champ_select_session_custom_blind.json");
    session["myTeam"][0]["championId"] = 83;
    auto ally = session["myTeam"][0];
    ally["cellId"] = 1;
    ally["championId"] = 81;
    session["myTeam"].push_back(ally);
    session["benchEnabled"] = true;
    session["benchChampions"] = nlohmann::json::array({{{"championId", 142}}});
    client.set_json(CHAMP_SELECT, session.dump());
  }

  // The game's service at game time t; the end event only once the game is over.
  void game_at(double t, bool over) {
    auto data = capture_;
    data["gameData"]["gameMode"] = "KIWI";
    data["gameData"]["gameTime"] = t;
    auto& events = data["events"]["Events"];
    if (!over) {
      auto ongoing = nlohmann::json::array();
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
  // No game: the service answers nothing usable.
  void no_game() {
    live.clear();
    live.set_reply("/gamestats", fakes::Reply::error(404));
  }

  bool live_asked_for(const std::string& path) {
    for (const auto& r : live.requests())
      if (r.path() == "/liveclientdata" + path) return true;
    return false;
  }
  bool site_served_page_to_web_view() {
    for (const auto& r : site.requests())
      if (r.method == "GET" && r.path() == "/" &&
          r.header("User-Agent").value_or("").find("AppleWebKit") != std::string::npos)
        return true;
    return false;
  }

  // Champion select, then the game up to the point where the overlay is up.
  void start_game(long game_id) {
    champion_select();
    client_in("ChampSelect", game_id);
    std::this_thread::sleep_for(4s);
    client_in("InProgress", game_id);
    live.server().clear_requests();
    game_at(30, false);
    // The overlay loop activates within its 5 s period and then ticks on "/playerlist".
    wait_until([&] { return live_asked_for("/activeplayername"); }, 20s);
    std::this_thread::sleep_for(3s);
  }
  // Past five minutes, the end event, and the service goes away.
  void end_game(long game_id) {
    live.server().clear_requests();
    game_at(600, true);
    wait_until([&] { return live_asked_for("/eventdata"); }, 20s);
    client_in("EndOfGame", game_id);
    live.server().clear_requests();
    no_game();
    wait_until([&] { return live_asked_for("/gamestats"); }, 20s);
    std::this_thread::sleep_for(3s);  // the review reaches the companion
    client_in("Lobby", game_id);
    std::this_thread::sleep_for(3s);
    site.server().clear_requests();
    client.server().clear_requests();
  }

  fakes::FakeSite site;
  fakes::FakeGameClient client{"bench-FAKEfakeFAKE"};
  fakes::FakeLiveClient live{2999};

 private:
  fs::path client_ux_folder_;
  nlohmann::json capture_;
};

// ------------------------------------------------------------------ the two programs

std::vector<std::string> environment(const fs::path& home, const World& world) {
  std::vector<std::string> env = {
      "HOME=" + home.string(),
      "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_DATA_HOME=" + (home / "data").string(),
      "XDG_CACHE_HOME=" + (home / "cache").string(),
      "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
      "TOLVENAR_TEST_SITE_ORIGIN=" + world.site.origin(),
      "TOLVENAR_TEST_SITE_CA=" + world.site.cert_file(),
  };
  for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PATH", "XAUTHORITY"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  fs::create_directories(home / "runtime");
  fs::permissions(home / "runtime", fs::perms::owner_all);
  return env;
}

Memory measure_reference(World& world, const Options& options) {
  test_support::TempDir home("tolvenar-bench-bare");
  world.site.server().clear_requests();
  Process bare({BENCH_BARE_PROGRAM, world.site.origin() + "/", world.site.cert_file()},
               environment(home.path(), world), home.path());
  if (!wait_until([&] { return world.site_served_page_to_web_view(); }, 60s))
    say("  (the reference never asked for the page)");
  return settled_memory(bare.pid(), options);
}

// A fresh program: a home of its own in which the consent question was already answered
// (no consent window), started in the tray.
struct Program {
  Program(World& world, const std::string& tag)
      : home("tolvenar-bench-" + tag), env(environment(home.path(), world)) {
    test_support::write_file(home.path() / "config" / "com.tolvenar.app" / "sharing.json",
                             R"({"asked": true, "enabled": false, "sent": []})");
    world.site.server().clear_requests();
    process = std::make_unique<Process>(std::vector<std::string>{BENCH_PROGRAM, "--hidden"}, env,
                                        home.path());
    if (!wait_until([&] { return world.site_served_page_to_web_view(); }, 60s))
      say("  (the program's main window never asked for the site's page)");
  }
  // A second launch hands over to the running program, which shows its main window.
  void show_main_window() {
    Process second({BENCH_PROGRAM}, env, home.path());
    waitpid(second.pid(), nullptr, 0);
    std::this_thread::sleep_for(2s);
  }

  test_support::TempDir home;
  std::vector<std::string> env;
  std::unique_ptr<Process> process;
};

struct RunFigures {
  Memory reference, idle, in_game;
  double cpu_per_minute = 0;
};

RunFigures one_run(World& world, const Options& options, int run) {
  RunFigures figures;
  auto reference = [&] { figures.reference = measure_reference(world, options); };
  auto program = [&] {
    Program p(world, "run");
    figures.idle = settled_memory(p.process->pid(), options);
    p.show_main_window();
    world.start_game(7000 + run);
    figures.in_game = settled_memory(p.process->pid(), options);
    say("  in game: " + windows_on_screen());
    // The game goes on; the program's own process's CPU time over that stretch.
    const double before = cpu_seconds(p.process->pid());
    const auto start = Clock::now();
    double t = 30;
    while (Clock::now() - start < std::chrono::seconds(options.cpu_s)) {
      std::this_thread::sleep_for(1s);
      world.game_at(t += 1, false);
    }
    const double minutes = std::chrono::duration<double>(Clock::now() - start).count() / 60.0;
    figures.cpu_per_minute = (cpu_seconds(p.process->pid()) - before) / minutes;
    world.end_game(7000 + run);
  };
  // Alternating order, so a drift of the machine does not favour either side.
  if (run % 2 == 0) {
    reference();
    program();
  } else {
    program();
    reference();
  }
  return figures;
}

std::string mib(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%7.1f MiB", value);
  return text;
}
std::string fixed(double value, int digits = 2) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// Where a tree's memory is, by kind of process: PSS / USS / anonymous.
std::string breakdown(const Memory& m) {
  std::string text;
  for (const char* kind : {"native", "web", "network", "other"}) {
    const auto it = m.parts.find(kind);
    if (it == m.parts.end()) continue;
    const Part& p = it->second;
    if (!text.empty()) text += " |";
    text += " " + std::string(kind) + (p.count > 1 ? " x" + std::to_string(p.count) : "") + " " +
            fixed(p.pss_mib, 1) + "/" + fixed(p.uss_mib, 1) + "/" + fixed(p.anon_mib, 1);
  }
  if (!m.parts.count("web")) text += " | NO WEB PROCESS (the pages are dead)";
  return "    PSS/USS/anonymous MiB:" + text;
}

int run(const Options& options) {
  test_support::TempDir scratch("tolvenar-bench");
  World world(scratch.path());
  const auto client_ux = world.start_client_ux();

  std::vector<double> ref_pss, ref_uss, idle_pss, idle_uss, game_pss, game_uss, cpu;
  for (int r = 0; r < options.runs; ++r) {
    say("run " + std::to_string(r + 1) + " of " + std::to_string(options.runs) + " ...");
    const RunFigures f = one_run(world, options, r);
    ref_pss.push_back(f.reference.pss_mib);
    ref_uss.push_back(f.reference.uss_mib);
    idle_pss.push_back(f.idle.pss_mib);
    idle_uss.push_back(f.idle.uss_mib);
    game_pss.push_back(f.in_game.pss_mib);
    game_uss.push_back(f.in_game.uss_mib);
    cpu.push_back(f.cpu_per_minute);
    say("  reference PSS" + mib(f.reference.pss_mib) + " USS" + mib(f.reference.uss_mib) +
        " | idle PSS" + mib(f.idle.pss_mib) + " USS" + mib(f.idle.uss_mib) + " | in game PSS" +
        mib(f.in_game.pss_mib) + " USS" + mib(f.in_game.uss_mib) + " | native CPU " +
        fixed(f.cpu_per_minute) + " s/min");
    say("  reference" + breakdown(f.reference));
    say("  idle     " + breakdown(f.idle));
    say("  in game  " + breakdown(f.in_game));
  }
  const double ref = median(ref_pss), idle = median(idle_pss), game = median(game_pss);
  say("");
  say("medians of " + std::to_string(options.runs) + " alternating runs (process trees):");
  say("  reference, bare WebKitGTK window  PSS" + mib(ref) + "  USS" + mib(median(ref_uss)));
  const double ref_u = median(ref_uss);
  say("  (a) idle in the tray              PSS" + mib(idle) + "  USS" + mib(median(idle_uss)) +
      "  ratio PSS " + fixed(idle / ref) + "x, USS " + fixed(median(idle_uss) / ref_u) + "x");
  say("  (b) in game, three windows        PSS" + mib(game) + "  USS" + mib(median(game_uss)) +
      "  ratio PSS " + fixed(game / ref) + "x, USS " + fixed(median(game_uss) / ref_u) + "x");
  say("  (d) native process CPU in game    " + fixed(median(cpu), 3) + " s per minute");

  if (options.growth && options.games >= 6) {
    say("");
    say("(c) " + std::to_string(options.games) + " scripted games ...");
    Program p(world, "games");
    p.show_main_window();
    Memory after_fifth, after_last;
    for (int g = 1; g <= options.games; ++g) {
      world.start_game(8000 + g);
      world.end_game(8000 + g);
      if (g == 5 || g == options.games || g % 10 == 0) {
        const Memory m = settled_memory(p.process->pid(), options);
        say("  after game " + std::to_string(g) + ": USS" + mib(m.uss_mib) + "  PSS" +
            mib(m.pss_mib));
        say(breakdown(m));
        if (g == 5) after_fifth = m;
        if (g == options.games) after_last = m;
      }
    }
    const double growth = after_last.uss_mib - after_fifth.uss_mib;
    say("  growth after the fifth game: " + fixed(growth, 1) + " MiB USS (" +
        fixed(100 * growth / after_fifth.uss_mib, 1) + "%), " +
        fixed(growth / (options.games - 5), 2) + " MiB per game");
  }
  return 0;
}

}  // namespace
}  // namespace tolvenar::bench

int main(int argc, char** argv) {
  tolvenar::bench::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto number = [&](int& into) {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a number");
      into = std::stoi(argv[++i]);
    };
    try {
      if (arg == "--runs")
        number(options.runs);
      else if (arg == "--games")
        number(options.games);
      else if (arg == "--settle")
        number(options.settle_s);
      else if (arg == "--cpu-seconds")
        number(options.cpu_s);
      else if (arg == "--no-games")
        options.growth = false;
      else
        throw std::invalid_argument("unknown option " + arg);
    } catch (const std::exception& error) {
      std::fprintf(stderr,
                   "%s\nusage: footprint [--runs R] [--games N] [--settle S] [--cpu-seconds S] "
                   "[--no-games]\n",
                   error.what());
      return 2;
    }
  }
  try {
    return tolvenar::bench::run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "footprint: %s\n", error.what());
    return 1;
  }
}
