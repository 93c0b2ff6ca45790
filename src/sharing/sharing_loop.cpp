#include "sharing/sharing_loop.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "sharing/match_record.h"

namespace tolvenar::sharing {

namespace {

constexpr const char* SESSION_PATH = "/lol-gameflow/v1/session";
constexpr const char* GAME_PATH = "/lol-match-history/v1/games/";

// A number by the client's reading rule: a JSON integer from 0 up, without fraction or
// exponent.
std::optional<std::uint64_t> number_of(const Json* value) {
  if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
  return value->get<std::uint64_t>();
}

bool shared_queue(std::optional<std::uint64_t> queue) {
  return queue &&
         std::find(SHARED_QUEUES.begin(), SHARED_QUEUES.end(), *queue) != SHARED_QUEUES.end();
}

bool in_game(std::string_view phase) {
  return phase == "InProgress" || phase == "GameStart" || phase == "Reconnect";
}

// Notes the session's game when it is of a shared queue, not 0 and not noted yet.
void note_game(SharingLoop& loop, const std::optional<Json>& session) {
  if (!session) return;
  const Json* game_data = field(*session, "gameData");
  if (game_data == nullptr) return;
  const std::optional<std::uint64_t> game_id = number_of(field(*game_data, "gameId"));
  const Json* queue = field(*game_data, "queue");
  const std::uint64_t queue_id =
      (queue != nullptr ? number_of(field(*queue, "id")) : std::nullopt).value_or(0);
  if (!game_id || *game_id == 0 || !shared_queue(queue_id)) return;
  const bool noted = std::any_of(loop.pending.begin(), loop.pending.end(),
                                 [&](const PendingGame& p) { return p.game_id == *game_id; });
  if (!noted) loop.pending.push_back(PendingGame{*game_id, 0});
}

// The match history's games of the shared queues, in the answer's order.
std::vector<std::uint64_t> history_ids(const std::optional<Json>& history) {
  std::vector<std::uint64_t> ids;
  if (!history) return ids;
  const Json* outer = field(*history, "games");
  const Json* games = outer != nullptr ? field(*outer, "games") : nullptr;
  if (games == nullptr || !games->is_array()) return ids;
  for (const Json& game : *games) {
    const std::optional<std::uint64_t> game_id = number_of(field(game, "gameId"));
    if (shared_queue(number_of(field(game, "queueId"))) && game_id) ids.push_back(*game_id);
  }
  return ids;
}

void run_check(const AppHandle& app, SharingLoop& loop, const SharingServices& services,
               const GameClient& client) {
  const auto started = services.now();
  std::set<std::uint64_t> sent;
  {
    std::lock_guard lock(app->sharing.mutex);
    sent.insert(app->sharing.state.sent.begin(), app->sharing.state.sent.end());
  }

  std::vector<std::uint64_t> ids;
  for (const PendingGame& pending : loop.pending) ids.push_back(pending.game_id);
  for (std::uint64_t id : history_ids(get_client_json(client, match_history_path())))
    ids.push_back(id);
  std::erase_if(ids, [&](std::uint64_t id) { return sent.contains(id); });
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  std::vector<std::uint64_t> tried;
  Json records = Json::array();
  for (std::uint64_t id : ids) {
    const std::optional<Json> document = get_client_json(client, GAME_PATH + std::to_string(id));
    if (!document) continue;
    tried.push_back(id);
    if (std::optional<Json> record = build_match_record(*document))
      records.push_back(std::move(*record));
  }

  loop.last_check = started;
  if (!records.empty()) {
    // A failed upload changes nothing: the same games are tried again at a later check.
    if (!post_games(client, Json{{"action", "share"}, {"games", std::move(records)}})) return;
  }

  for (PendingGame& pending : loop.pending) ++pending.attempts;
  std::erase_if(loop.pending, [&](const PendingGame& pending) {
    return pending.attempts >= PENDING_MAX_ATTEMPTS ||
           std::find(tried.begin(), tried.end(), pending.game_id) != tried.end();
  });

  if (!tried.empty()) {
    std::lock_guard lock(app->sharing.mutex);
    append_sent(app->sharing.state, tried);
    save_share_state(app->sharing);
  }
}

}  // namespace

std::string match_history_path() {
  return "/lol-match-history/v1/products/lol/current-summoner/matches?begIndex=0&endIndex=" +
         std::to_string(MATCH_HISTORY_END);
}

void append_sent(State& state, const std::vector<std::uint64_t>& ids) {
  state.sent.insert(state.sent.end(), ids.begin(), ids.end());
  if (state.sent.size() > SENT_LIMIT)
    state.sent.erase(state.sent.begin(), state.sent.begin() + static_cast<std::ptrdiff_t>(
                                                                  state.sent.size() - SENT_LIMIT));
}

void sharing_cycle(const AppHandle& app, SharingLoop& loop, const SharingServices& services) {
  if (!sharing_enabled(app->sharing)) {
    loop.pending.clear();
    return;
  }
  const std::optional<GameClient> client = services.find_client();
  if (!client) return;

  const std::optional<Json> session = get_client_json(*client, SESSION_PATH);
  const std::string phase = session ? string_field(*session, "phase").value_or("") : "";
  if (in_game(phase)) {
    note_game(loop, session);
    return;
  }

  const bool due = !loop.last_check || !loop.pending.empty() ||
                   std::chrono::duration_cast<std::chrono::seconds>(
                       services.now() - *loop.last_check) >= SHARE_CHECK_INTERVAL;
  if (due) run_check(app, loop, services, *client);
}

void run_sharing_loop(const AppHandle& app) {
  SharingLoop loop;
  const SharingServices services;
  for (;;) {
    std::this_thread::sleep_for(SHARE_POLL_PERIOD);
    sharing_cycle(app, loop, services);
  }
}

void sharing_thread(AppHandle app) { run_sharing_loop(app); }

}  // namespace tolvenar::sharing
