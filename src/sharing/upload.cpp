#include "sharing/upload.h"

#include <glib.h>

#include <algorithm>

#include "sharing/find_client.h"

namespace tolvenar::sharing {

namespace {

constexpr const char* REGION_PATH = "/riotclient/region-locale";
constexpr const char* ACCESS_TOKEN_PATH = "/lol-rso-auth/v1/authorization/access-token";
constexpr const char* SESSION_TOKEN_PATH = "/lol-league-session/v1/league-session-token";

// The sign-in token: the access token's "token" member when it is a string, else the
// league-session token when that answer is a string; none when neither is.
std::optional<std::string> read_sign_in_token(const GameClient& client) {
  if (auto answer = get_client_json(client, ACCESS_TOKEN_PATH)) {
    if (auto token = string_field(*answer, "token")) return token;
  }
  auto answer = get_client_json(client, SESSION_TOKEN_PATH);
  if (!answer || !answer->is_string()) return std::nullopt;
  return answer->get<std::string>();
}

}  // namespace

std::optional<std::string> share_platform(std::string_view region) {
  const std::string text(region);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
  g_autofree gchar* upper = g_utf8_strup(text.data(), static_cast<gssize>(text.size()));
  const std::string key = upper ? upper : "";
  const auto it = std::find_if(SHARE_PLATFORMS.begin(), SHARE_PLATFORMS.end(),
                               [&](const auto& entry) { return entry.first == key; });
  if (it == SHARE_PLATFORMS.end()) return std::nullopt;
  return std::string(it->second);
}

std::optional<Json> post_games(const GameClient& client, Json body) {
  std::string region;
  if (auto answer = get_client_json(client, REGION_PATH))
    region = string_field(*answer, "region").value_or("");
  const std::optional<std::string> platform = share_platform(region);
  if (!platform) return std::nullopt;

  std::optional<std::string> token = read_sign_in_token(client);
  if (!token) return std::nullopt;
  body["token"] = std::move(*token);
  body["platform"] = *platform;

  Request request;
  request.method = "POST";
  request.url = site_origin() + GAMES_PATH;
  request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  request.body = to_pretty(body);
  request.secret = true;  // the sign-in token
  const std::optional<std::string> answer = send(build_site_agent(), request);
  if (!answer) return std::nullopt;
  return parse_json(*answer);
}

std::optional<GameClient> search_game_client() { return find_game_client(); }

void withdraw_shared_games(const AppHandle& app, const ClientSearch& search) {
  const std::optional<GameClient> client = search();
  if (!client) return;
  if (!post_games(*client, Json{{"action", "remove"}})) return;
  auto& sharing = app->sharing;
  std::lock_guard lock(sharing.mutex);
  sharing.state.sent.clear();
  save_share_state(sharing);
}

}  // namespace tolvenar::sharing
