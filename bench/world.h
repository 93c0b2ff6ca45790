// The world around the program in the footprint benchmark, made of the project's fakes: the
// site, the game client (its UI process among the user's processes and its local API) and
// the game's Live Client Data service on its fixed port 2999, scripted through a game.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "fakes/fake_game_client.h"
#include "fakes/fake_live_client.h"
#include "fakes/fake_site.h"
#include "processes.h"

namespace tolvenar::bench {

class World {
 public:
  // `folder` holds the stand-in for the client's UI program.
  explicit World(const std::filesystem::path& folder);

  // The client's UI process, with the client's port and password on its command line.
  std::unique_ptr<Process> start_client_ux();

  void client_in(const std::string& phase, long game_id);
  void champion_select();
  // The game's service at game time t; the end event only once the game is over.
  void game_at(double t, bool over);
  // No game: the service answers nothing usable.
  void no_game();

  bool live_asked_for(const std::string& path);
  bool site_served_page_to_web_view();

  // Champion select, then the game up to the point where the overlay is up.
  void start_game(long game_id);
  // Past five minutes, the end event, and the service goes away.
  void end_game(long game_id);

  fakes::FakeSite site;
  fakes::FakeGameClient client{"bench-FAKEfakeFAKE"};
  fakes::FakeLiveClient live{2999};

 private:
  std::filesystem::path client_ux_folder_;
  nlohmann::json capture_;
};

}  // namespace tolvenar::bench
