// All traffic of the sharing module to the site: POST "/api/games" with a `GamesRequest`
// body that either shares records of finished games ("share") or withdraws everything
// shared before ("remove"). Each body carries the player's platform and the client's
// current sign-in token, read afresh from the game client for every send; the token goes
// into the request body only and is never kept, written or shown.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.h"
#include "net/http.h"

namespace tolvenar::sharing {

// The client's region (upper-cased) to the platform id sent in "platform".
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 31> SHARE_PLATFORMS = {{
    {"NA", "na1"},    {"NA1", "na1"},   {"EUW", "euw1"}, {"EUW1", "euw1"}, {"EUN", "eun1"},
    {"EUNE", "eun1"}, {"EUN1", "eun1"}, {"BR", "br1"},   {"BR1", "br1"},   {"LAN", "la1"},
    {"LA1", "la1"},   {"LAS", "la2"},   {"LA2", "la2"},  {"TR", "tr1"},    {"TR1", "tr1"},
    {"RU", "ru"},     {"ME", "me1"},    {"ME1", "me1"},  {"KR", "kr"},     {"JP", "jp1"},
    {"JP1", "jp1"},   {"OCE", "oc1"},   {"OC1", "oc1"},  {"SG", "sg2"},    {"SG2", "sg2"},
    {"PH", "sg2"},    {"TH", "sg2"},    {"TW", "tw2"},   {"TW2", "tw2"},   {"VN", "vn2"},
    {"VN2", "vn2"},
}};

// The platform id of a region text as the client reports it (Unicode upper-cased first,
// then compared exactly); none for any region not in the table.
std::optional<std::string> share_platform(std::string_view region);

inline constexpr const char* GAMES_PATH = "/api/games";

// Completes `body` (at least "action", and "games" for a share) with "platform" and
// "token" and posts it to the site. The site's answer when it accepted the body (status
// below 400, a JSON body); none otherwise, and none without sending anything when the
// region has no platform or no token can be read.
std::optional<Json> post_games(const GameClient& client, Json body);

// How the sharing module finds the game client; the real search unless a test says.
using ClientSearch = std::function<std::optional<GameClient>()>;
std::optional<GameClient> search_game_client();

// One withdrawal attempt after sharing was switched off: finds the client, posts
// {"action": "remove"} and, when the site answers, empties `sent` and rewrites
// "sharing.json". Anything failing ends the attempt; nothing is retried.
void withdraw_shared_games(const AppHandle& app, const ClientSearch& search = search_game_client);

}  // namespace tolvenar::sharing
