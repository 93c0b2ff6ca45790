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
// nothing. The fakes are scripted in world.cpp, the processes read in processes.cpp.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "world.h"

namespace tolvenar::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Options {
  int runs = 3;
  int games = 50;
  int settle_s = 10;
  int cpu_s = 60;
  bool growth = true;
  std::chrono::seconds settle() const { return std::chrono::seconds(settle_s); }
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
  return settled_memory(bare.pid(), options.settle());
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
    figures.idle = settled_memory(p.process->pid(), options.settle());
    p.show_main_window();
    world.start_game(7000 + run);
    figures.in_game = settled_memory(p.process->pid(), options.settle());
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

// Where a tree's memory is, by kind of process: PSS / USS / private dirty / anonymous.
std::string breakdown(const Memory& m) {
  std::string text;
  for (const char* kind : {"native", "web", "network", "other"}) {
    const auto it = m.parts.find(kind);
    if (it == m.parts.end()) continue;
    const Part& p = it->second;
    if (!text.empty()) text += " |";
    text += " " + std::string(kind) + (p.count > 1 ? " x" + std::to_string(p.count) : "") + " " +
            fixed(p.pss_mib, 1) + "/" + fixed(p.uss_mib, 1) + "/" + fixed(p.dirty_mib, 1) + "/" +
            fixed(p.anon_mib, 1);
  }
  if (!m.parts.count("web")) text += " | NO WEB PROCESS (the pages are dead)";
  return "    PSS/USS/dirty/anonymous MiB:" + text;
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
        const Memory m = settled_memory(p.process->pid(), options.settle());
        say("  after game " + std::to_string(g) + ": USS" + mib(m.uss_mib) + " (private dirty" +
            mib(m.dirty_mib) + ")  PSS" + mib(m.pss_mib));
        say(breakdown(m));
        if (g == 5) after_fifth = m;
        if (g == options.games) after_last = m;
      }
    }
    // The USS also holds clean pages of libraries that no other process maps at the time of
    // the reading; the private dirty memory is the part that other programs cannot change.
    auto growth = [&](const char* what, double fifth, double last) {
      say("  growth after the fifth game, " + std::string(what) + ": " + fixed(last - fifth, 1) +
          " MiB (" + fixed(100 * (last - fifth) / fifth, 1) + "%), " +
          fixed((last - fifth) / (options.games - 5), 2) + " MiB per game");
    };
    growth("USS", after_fifth.uss_mib, after_last.uss_mib);
    growth("private dirty", after_fifth.dirty_mib, after_last.dirty_mib);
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
