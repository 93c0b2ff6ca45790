/*
 * Fetches JSON from the game's local Live Client Data service, refusing to send when the port's
 * listener is not this user's alone. It also picks one player out of the service's player list.
 */
#include "app/live_data.h"

#include "net/loopback.h"

namespace tolvenar::overlay {

std::optional<Json> get_live_json(const LiveAgent& live, std::string_view path) {
  // Any local user may listen on the port; only this user's game is believed.
  if (!local_service_is_ours(live.base)) return std::nullopt;
  Request request;
  request.url = live.base + std::string(path);
  return send_json(live.agent, request);
}

std::optional<Json> get_live_json(const Agent& agent, std::string_view path) {
  // Builds a LiveAgent from the given agent and the fixed base, then uses the same listener check
  // and request path.
  return get_live_json(LiveAgent{agent, std::string(LIVE_CLIENT_BASE)}, path);
}

std::optional<Json> find_player(std::string_view name, const Json& players) {
  if (!players.is_array()) return std::nullopt;
  for (const auto& player : players) {
    if (!player.is_object()) continue;
    auto riot_id = string_field(player, "riotId");
    // Both names are tested on each element before the next one, so an earlier element that
    // matches only by "summonerName" wins over a later one that matches by "riotId".
    if (riot_id && *riot_id == name) return player;
    auto summoner = string_field(player, "summonerName");
    if (summoner && *summoner == name) return player;
  }
  return std::nullopt;
}

}  // namespace tolvenar::overlay
