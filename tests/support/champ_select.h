// The champion select the game tests and the footprint benchmark play, on a captured session:
// the player's own Yorick, an allied Ezreal and Zoe on the bench.
#pragma once

#include <nlohmann/json.hpp>

namespace tolvenar::test_support {

inline nlohmann::json yorick_champ_select(nlohmann::json session) {
  session["myTeam"][0]["championId"] = 83;
  nlohmann::json ally = session["myTeam"][0];
  ally["cellId"] = 1;
  ally["championId"] = 81;
  session["myTeam"].push_back(ally);
  session["benchEnabled"] = true;
  session["benchChampions"] = nlohmann::json::array({nlohmann::json{{"championId", 142}}});
  return session;
}

}  // namespace tolvenar::test_support
