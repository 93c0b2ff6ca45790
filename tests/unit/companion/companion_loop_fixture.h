// The companion loop under test in a Mayhem game: a small live document and the fixture's
// helpers for the client in game, the site's answer and the views sent to the window.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "companion_fixture.h"

namespace tolvenar::companion::testing {

// A small game: me ("Me#1", ORDER) and an ally at `mine`, two enemies at `theirs`.
inline Json small_game(double t, int mine = 5, int theirs = 5) {
  auto player = [](const char* id, const char* team, const char* champ, int level) {
    return Json{{"riotId", id},
                {"summonerName", id},
                {"team", team},
                {"rawChampionName", std::string("game_character_displayname_") + champ},
                {"level", level},
                {"isDead", false},
                {"items", Json::array({{{"itemID", 1001}}})}};
  };
  return Json{{"gameData", {{"gameTime", t}}},
              {"activePlayer", {{"riotId", "Me#1"}, {"currentGold", 500}}},
              {"allPlayers", Json::array({player("Me#1", "ORDER", "Ahri", mine),
                                          player("Ally#1", "ORDER", "Annie", mine),
                                          player("Foe#1", "CHAOS", "Brand", theirs),
                                          player("Foe#2", "CHAOS", "Zed", theirs)})},
              {"events", {{"Events", Json::array()}}}};
}

class CompanionLoopTest : public CompanionTest {
 protected:
  // A client in a Mayhem game in progress, the site answering `available`.
  void in_game(bool available) {
    start_client();
    client_in("InProgress");
    game->set_json(REGION, R"({"locale":"en_GB","region":"euw"})");
    game->set_json(TOKEN, R"("FAKEtoken")");
    site.set_post_answer("/api/history",
                         available ? R"({"available":true})" : R"({"available":false})");
  }
  void live_document(const Json& document) { live.set_json("/allgamedata", document.dump()); }
  // The payload of the last game view.
  Json last_game_view() {
    const auto pending = state().pending_script;
    EXPECT_TRUE(pending && pending->starts_with("window.showGame("));
    if (!pending) return nullptr;
    const std::string& s = *pending;
    return Json::parse(s.substr(16, s.size() - 17));
  }
  std::size_t site_gets(const std::string& path) {
    std::size_t n = 0;
    for (const auto& request : site.requests()) n += request.path() == path;
    return n;
  }
  std::size_t game_views() {
    std::size_t n = 0;
    for (const auto& call : host.calls()) {
      n += call.starts_with("evaluate companion window.showGame(") ||
           call == "create_window companion";
    }
    return n;
  }
};

}  // namespace tolvenar::companion::testing
