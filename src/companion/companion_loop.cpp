/*
 * Drives the companion window from the game client in repeated cycles. Each cycle finds or keeps a
 * client, reads its game-flow phase and whether the session is a "KIWI" game, updates the shared
 * companion state under its mutex, then builds a pick or game view and hands its script to
 * show_in_companion. The CompanionLoop value carries the client, the team-fit table and its fetch
 * time from one cycle to the next. The phase, closed flag, last script, win history, surrender
 * timer and view spacing live in app->companion, which the window hooks also read and write.
 */
#include "companion/companion_loop.h"

#include <glib.h>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/discovery.h"
#include "companion/companion_window.h"
#include "companion/views.h"

namespace tolvenar::companion {

namespace {

const std::string COMPANION(COMPANION_WINDOW);

constexpr std::string_view IN_PROGRESS = "InProgress";
constexpr std::string_view CHAMP_SELECT = "ChampSelect";

// Unicode upper case of a UTF-8 text.
std::string upper_case(const std::string& text) {
  // g_utf8_strup returns a newly allocated string that g_autofree releases at scope end, so it is
  // copied into a std::string first.
  g_autofree gchar* upper = g_utf8_strup(text.c_str(), static_cast<gssize>(text.size()));
  std::string out(upper);
  return out;
}

// A JSON list, or an empty one for anything else.
const Json& list_or_empty(const Json* value) {
  // A function-local static keeps the returned reference valid after the call; every caller gets
  // the same empty array.
  static const Json empty = Json::array();
  return value != nullptr && value->is_array() ? *value : empty;
}

bool is_mayhem(const GameClient& client) {
  // Asked again on every cycle, so a failed session read counts as not Mayhem and that cycle shows
  // nothing.
  const auto session = get_client_json(client, "/lol-gameflow/v1/session");
  if (!session) return false;
  const Json* game_data = field(*session, "gameData");
  const Json* queue = game_data ? field(*game_data, "queue") : nullptr;
  return queue != nullptr && string_field(*queue, "gameMode") == "KIWI";
}

// Refreshes the team-fit table when it was never fetched or is older than its maximum age.
void refresh_team_fit(CompanionLoop& loop) {
  const auto now = loop.now();
  // Example: fetched at T, a cycle at T plus 3600 s keeps the table and one at T plus 3601 s
  // fetches again.
  if (loop.team_fit_fetched && now - *loop.team_fit_fetched <= TEAM_FIT_MAX_AGE) return;
  // The time is stored before the fetch, so a failed fetch is not retried every cycle; it leaves
  // an empty table until the age runs out.
  loop.team_fit_fetched = now;
  const auto document = get_site_json("/data/team-fit.json");
  loop.team_fit = document ? review::parse_team_fit(*document) : review::TeamFit{};
}

void pick_view(const AppHandle& app, const GameClient& client) {
  const auto session = get_client_json(client, "/lol-champ-select/v1/session");
  if (!session) return;
  // Only a script that differs from the remembered one is sent, so an unchanged champion select
  // does not re-evaluate the page on every poll.
  const std::string script = pick_script(build_pick_view(*session));
  bool changed;
  {
    std::lock_guard lock(app->companion.mutex);
    changed = app->companion.value.pending_script != script;
  }
  if (changed) show_in_companion(app, script);
}

void game_view(const AppHandle& app, CompanionLoop& loop, const GameClient& client, bool closed) {
  std::optional<bool> available;
  {
    std::lock_guard lock(app->companion.mutex);
    available = app->companion.value.available;
  }
  // A none answer (any failed step in ask_availability) is not stored, so the next cycle asks
  // again; a true or false answer is stored and not asked again while the state keeps it.
  if (!available) {
    available = ask_availability(client);
    if (available) {
      std::lock_guard lock(app->companion.mutex);
      app->companion.value.available = available;
    }
  }
  // The availability question is asked even while the window is closed.
  if (closed) return;
  const bool live = available.value_or(false);
  // The team-fit table only feeds the win model, so it is not fetched for accounts without live
  // analysis.
  if (live) refresh_team_fit(loop);

  const auto document = overlay::get_live_json(loop.live, "/allgamedata");
  if (!document) return;

  const Json* game_data = field(*document, "gameData");
  const double t = game_data ? number_field(*game_data, "gameTime").value_or(0) : 0;
  {
    std::lock_guard lock(app->companion.mutex);
    auto& state = app->companion.value;
    // A view waits until GAME_VIEW_SPACING seconds of game time have passed; a time below the
    // stored one always passes and restarts the count. Example: stored 100, t 103 returns, t 105
    // goes on and stores 105; t 20 goes on and stores 20.
    if (state.last_time <= t && t - state.last_time < GAME_VIEW_SPACING) return;
    state.last_time = t;
  }

  const Json* active = field(*document, "activePlayer");
  const std::string name = active ? string_field(*active, "riotId").value_or("") : "";
  const Json* listed = field(*document, "allPlayers");
  const Json& players = list_or_empty(listed);
  const auto me = overlay::find_player(name, players);
  // The time is already stored, so after a failed player lookup the next view still waits out the
  // spacing.
  if (!me) return;

  std::vector<std::int64_t> taken;
  {
    std::lock_guard lock(app->overlay.mutex);
    // The overlay's taken list is copied under its own mutex so the view is built without holding
    // that lock.
    taken = app->overlay.value.taken;
  }
  GameView view = build_game_view(*document, *me, std::move(taken));

  if (live) {
    const Json* event_data = field(*document, "events");
    const Json* listed_events = event_data ? field(*event_data, "Events") : nullptr;
    const Json& events = list_or_empty(listed_events);
    const auto sample =
        review::build_game_sample(t, player_team(*me), players, events, loop.team_fit);
    LiveView live_view;
    live_view.win = review::win_probability(sample);
    live_view.ff_line = review::surrender_line(t / 60);
    {
      std::lock_guard lock(app->companion.mutex);
      auto& state = app->companion.value;
      // History points are at least HISTORY_SPACING apart: with the last point at 30, t 44 adds
      // nothing and t 45 adds a point.
      if (state.history.empty() || t - state.history.back().first >= HISTORY_SPACING) {
        state.history.emplace_back(t, live_view.win);
      }
      // ff_since marks when the win chance first fell below the surrender line. Example: below
      // from 600, the hint is false at 659 and true from 660; rising back above the line clears
      // the mark.
      if (live_view.ff_line && live_view.win < *live_view.ff_line) {
        if (!state.ff_since) state.ff_since = t;
        live_view.ff_hint = t - *state.ff_since >= SURRENDER_HINT_TIME;
      } else {
        state.ff_since.reset();
        live_view.ff_hint = false;
      }
      // Each view carries a copy of the whole history.
      live_view.history = state.history;
    }
    view.live = std::move(live_view);
  }
  show_in_companion(app, game_script(view));
}

}  // namespace

CompanionLoop make_companion_loop() {
  CompanionLoop loop;
  // A replaceable function so tests can swap the search; this one is the real discovery.
  loop.discover = [] { return discover_game_client(); };
  return loop;
}

std::optional<bool> ask_availability(const GameClient& client) {
  const auto locale = get_client_json(client, "/riotclient/region-locale");
  if (!locale) return std::nullopt;
  const auto region = string_field(*locale, "region");
  if (!region) return std::nullopt;
  // Upper-cased because region_platform matches exactly.
  const auto platform = region_platform(upper_case(*region));
  if (!platform) return std::nullopt;

  const auto answer = get_client_json(client, "/lol-rso-auth/v1/authorization/access-token");
  if (!answer) return std::nullopt;
  // The token answer is accepted either as a bare JSON string or as an object's "token" field.
  const auto token = answer->is_string() ? std::optional(answer->get<std::string>())
                                         : string_field(*answer, "token");
  if (!token) return std::nullopt;

  Request request;
  request.method = "POST";
  request.url = site_origin() + "/api/history";
  request.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  request.body = history_request_body(*platform, *token);
  request.secret = true;  // the sign-in token
  const auto reply = send_json(build_site_agent(), request);
  if (!reply) return std::nullopt;
  // A JSON reply without a bool "available" gives false, which the caller stores, unlike a failed
  // request.
  return bool_field(*reply, "available").value_or(false);
}

std::chrono::seconds companion_cycle(const AppHandle& app, CompanionLoop& loop) {
  // With the companion off, nothing is read, not even the client.
  if (!companion_enabled(app)) return COMPANION_IDLE_PERIOD;
  if (!loop.client) {
    if (loop.discover) loop.client = loop.discover();
    if (!loop.client) return COMPANION_IDLE_PERIOD;
  }
  const GameClient& client = *loop.client;

  const auto answer = get_client_json(client, "/lol-gameflow/v1/gameflow-phase");
  // A failed or non-text phase drops the client, so the next cycle searches again.
  if (!answer || !answer->is_string()) {
    loop.client.reset();
    return COMPANION_IDLE_PERIOD;
  }
  const std::string phase = answer->get<std::string>();
  const bool mayhem = is_mayhem(client);

  bool closed;
  bool new_pick = false;
  {
    std::unique_lock lock(app->companion.mutex);
    auto& state = app->companion.value;
    const bool changed = phase != state.phase;
    if (changed) {
      // Only a remembered game-view script from the InProgress phase is replaced by the over note.
      const bool game_shown = state.phase == IN_PROGRESS && state.pending_script &&
                              state.pending_script->starts_with("window.showGame");
      state.phase = phase;
      if (game_shown) {
        // The game-over note replaces a game view, never a review.
        lock.unlock();
        if (app->host.window_exists(COMPANION)) show_in_companion(app, std::string(OVER_SCRIPT));
        lock.lock();
      }
      // A new champion select reopens a window the user closed and clears the last game's history,
      // surrender mark and view spacing.
      if (phase == CHAMP_SELECT) {
        new_pick = true;
        state.closed = false;
        state.history.clear();
        state.ff_since.reset();
        state.last_time = 0;
      }
    }
    closed = state.closed;
  }
  // Every view and update reaches the page as a new script, and the web process keeps some
  // memory for each one until the page's document goes: a page that followed game after game
  // grew without end. A new champion select replaces the whole view anyway, so the open page
  // starts afresh there; the load that follows shows the latest view again.
  if (new_pick && mayhem && app->host.window_exists(COMPANION)) app->host.reload(COMPANION);

  // The game path runs even when the window is closed, because game_view still asks availability;
  // champion select shows nothing once closed.
  if (phase == IN_PROGRESS && mayhem) {
    game_view(app, loop, client, closed);
  } else if (phase == CHAMP_SELECT && mayhem && !closed) {
    pick_view(app, client);
  }
  return COMPANION_POLL_PERIOD;
}

void run_companion_loop(const AppHandle& app) {
  CompanionLoop loop = make_companion_loop();
  for (;;) std::this_thread::sleep_for(companion_cycle(app, loop));
}

void companion_thread(AppHandle app) { run_companion_loop(app); }

}  // namespace tolvenar::companion
