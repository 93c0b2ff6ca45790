// The game's Live Client Data service: the local HTTPS service the game offers on port 2999
// while a game runs (no authentication, a self-signed certificate).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/http.h"
#include "net/json.h"

namespace tolvenar::overlay {

// Prefix of every Live Client Data request.
inline constexpr std::string_view LIVE_CLIENT_BASE = "https://127.0.0.1:2999/liveclientdata";

// How the loops reach the service: a local agent and the service's base address (tests
// point it at a service of their own).
struct LiveAgent {
  Agent agent = build_local_agent();
  std::string base = std::string(LIVE_CLIENT_BASE);
};

// GET base + path ("/gamestats"), without an Authorization header. None on a transport
// failure, a time-out, a status of 400 or above, or a body that is not JSON; none without
// a request when the port's listener is not this user's alone (`local_service_is_ours`).
std::optional<Json> get_live_json(const LiveAgent& live, std::string_view path);
// The same at LIVE_CLIENT_BASE.
std::optional<Json> get_live_json(const Agent& agent, std::string_view path);

// The first element of `players` whose "riotId" is a text equal to `name`, or else whose
// "summonerName" is; both exact and case-sensitive. Elements that are not objects never
// match; a `players` that is not an array holds none.
std::optional<Json> find_player(std::string_view name, const Json& players);

}  // namespace tolvenar::overlay
