#include "overlay/overlay_loop.h"

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/notify.h"
#include "app/store.h"
#include "net/http.h"
#include "overlay/overlay_window.h"
#include "review/win_model.h"

namespace tolvenar::overlay {

namespace {

const std::string OVERLAY(OVERLAY_WINDOW);

// Equal once the letters A to Z are read as a to z; every other byte must match exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The champion named by "rawChampionName": the text after DISPLAY_NAME_PREFIX, at least
// one character long.
std::optional<std::string> champion_of(const Json& player) {
  auto raw = string_field(player, "rawChampionName");
  if (!raw || raw->size() <= review::DISPLAY_NAME_PREFIX.size() ||
      !raw->starts_with(review::DISPLAY_NAME_PREFIX))
    return std::nullopt;
  return raw->substr(review::DISPLAY_NAME_PREFIX.size());
}

Json array_or_empty(const std::optional<Json>& value) {
  return value && value->is_array() ? *value : Json::array();
}

// The overlay.json document: the stored one while it is younger than BUILDS_MAX_AGE, else
// a fresh read from the site, stored for later activations.
std::optional<Json> builds_document(const AppHandle& app, const OverlayServices& services) {
  {
    std::lock_guard lock(app->overlay.mutex);
    const auto& builds = app->overlay.value.builds;
    if (builds) {
      const auto age =
          std::chrono::duration_cast<std::chrono::seconds>(services.now() - builds->first);
      if (age < BUILDS_MAX_AGE) return builds->second;
    }
  }
  auto document = get_site_json("/data/overlay.json");
  if (!document) return std::nullopt;
  const auto instant = services.now();
  std::lock_guard lock(app->overlay.mutex);
  app->overlay.value.builds = std::make_pair(instant, *document);
  return document;
}

// The first entry of "champions" whose "id" names the champion, ignoring ASCII case.
const Json* build_entry(const Json& document, std::string_view champion) {
  const Json* champions = field(document, "champions");
  if (!champions || !champions->is_array() || champions->empty()) return nullptr;
  for (const auto& entry : *champions) {
    auto id = string_field(entry, "id");
    if (id && equal_ignoring_ascii_case(*id, champion)) return &entry;
  }
  return nullptr;
}

// Brings the overlay up for a Mayhem game. Any "stop" leaves everything as it was; the
// next cycle tries again from the start.
void activate(const AppHandle& app, const OverlayServices& services, double t) {
  const auto name_document = get_live_json(services.live, "/activeplayername");
  if (!name_document || !name_document->is_string()) return;
  const auto name = name_document->get<std::string>();
  const Json players = array_or_empty(get_live_json(services.live, "/playerlist"));
  const auto me = find_player(name, players);
  if (!me) return;
  const auto champion = champion_of(*me);
  if (!champion) return;
  const auto document = builds_document(app, services);
  if (!document) return;
  const Json* entry = build_entry(*document, *champion);
  if (!entry) return;
  const std::string script = build_view_script(*entry, *document);

  {
    std::lock_guard lock(app->overlay.mutex);
    auto& state = app->overlay.value;
    state.build_script = script;
    state.active = true;
    state.player = name;
    state.wanted = true;
    state.shown = false;
    state.forced.reset();
    state.samples.clear();
    state.level = 0;
    state.pick_until = 0;
    state.team = string_field(*me, "team");
    state.next_sample = 0;
    state.result.reset();
    state.taken.clear();
    state.picking = false;
    state.ended = false;
    state.heard = services.now();
  }

  if (app->host.window_exists(OVERLAY)) {
    app->host.evaluate_script(OVERLAY, script);
  } else if (!app->host.create_window(overlay_window_settings(app)).ok()) {
    std::lock_guard lock(app->overlay.mutex);
    app->overlay.value.active = false;
    return;
  }
  register_overlay_hotkey(app);

  // The tray may have ended the session while the window was being made: that end saw no
  // window and no hot key yet, so they are taken away here.
  bool still_active;
  {
    std::lock_guard lock(app->overlay.mutex);
    still_active = app->overlay.value.active;
  }
  if (!still_active) {
    app->host.run_on_main([&] { (void)app->host.unregister_hotkey(std::string(OVERLAY_HOTKEY)); });
    if (app->host.window_exists(OVERLAY)) app->host.destroy(OVERLAY);
    return;
  }

  overlay_tick(app, services.live, t);

  const bool hint_shown = update_saved(
      app->store, [](Saved& saved) { return std::exchange(saved.overlayHintShown, true); });
  if (!hint_shown) notify(app, std::string(HINT_TITLE), std::string(HINT_BODY));
}

// The game's events from "/eventdata": its "Events" when that is an array, else none.
Json read_events(const LiveAgent& live) {
  if (const auto document = get_live_json(live, "/eventdata")) {
    const Json* list = field(*document, "Events");
    if (list && list->is_array()) return *list;
  }
  return Json::array();
}

// The first "GameEnd" event: none when there is none; else its "Result" when that is a
// text. The search never looks past the first one.
std::optional<std::optional<std::string>> game_end(const Json& events) {
  for (const auto& event : events) {
    if (string_field(event, "EventName") == "GameEnd") return string_field(event, "Result");
  }
  return std::nullopt;
}

// Notes that the game reported its end, and its result when none is known yet.
void note_game_end(const AppHandle& app, const std::optional<std::string>& result) {
  std::lock_guard lock(app->overlay.mutex);
  auto& state = app->overlay.value;
  if (!state.active) return;
  state.ended = true;
  if (result && !state.result) state.result = result;
}

// One GameSample when one is due at game time `t`. True when it read the events.
bool take_sample(const AppHandle& app, const LiveAgent& live, double t) {
  std::string team;
  {
    std::lock_guard lock(app->overlay.mutex);
    const auto& state = app->overlay.value;
    if (t < state.next_sample || !state.team) return false;
    team = *state.team;
  }
  const auto players = get_live_json(live, "/playerlist");
  if (!players || !players->is_array() || players->empty()) return false;
  const Json events = read_events(live);

  std::optional<review::TeamFit> stored;
  {
    std::lock_guard lock(app->overlay.mutex);
    stored = app->overlay.value.team_fit;
  }
  review::TeamFit table;
  if (stored) {
    table = std::move(*stored);
  } else {
    if (auto document = get_site_json("/data/team-fit.json"))
      table = review::parse_team_fit(*document);
    // An empty table serves this sample only; the next one asks the site again.
    if (!table.empty()) {
      std::lock_guard lock(app->overlay.mutex);
      app->overlay.value.team_fit = table;
    }
  }

  const auto sample = review::build_game_sample(t, team, *players, events, table);
  const auto end = game_end(events);

  std::lock_guard lock(app->overlay.mutex);
  auto& state = app->overlay.value;
  state.samples.push_back(sample);
  state.next_sample = t + SAMPLE_INTERVAL;
  if (end && state.active) state.ended = true;
  if (end && *end) state.result = *end;
  return true;
}

// The game's result as soon as it gives one: while the session has none, a cycle that
// took no sample reads the events all the same, so a game that ends between two samples
// and goes away at once still has its result in the review.
void watch_for_game_end(const AppHandle& app, const LiveAgent& live) {
  {
    std::lock_guard lock(app->overlay.mutex);
    const auto& state = app->overlay.value;
    if (!state.active || state.result) return;
  }
  if (const auto end = game_end(read_events(live))) note_game_end(app, *end);
}

// Whether a session whose service did not answer this cycle is over: the game reported
// its end before, or the service has been silent for LIVE_SILENCE_GRACE.
bool silence_ends_session(const AppHandle& app, const OverlayServices& services) {
  const auto now = services.now();
  std::lock_guard lock(app->overlay.mutex);
  const auto& state = app->overlay.value;
  return state.ended || now - state.heard >= LIVE_SILENCE_GRACE;
}

}  // namespace

host::WindowSettings overlay_window_settings(const AppHandle& app) {
  host::WindowSettings settings;
  settings.label = OVERLAY;
  settings.page = "overlay.html";
  settings.title = "Tolvenar overlay";
  settings.inner_size = host::LogicalSize{OVERLAY_WIDTH, OVERLAY_HEIGHT};
  settings.resizable = false;
  settings.visible = false;
  settings.transparent = true;
  settings.decorations = false;
  settings.always_on_top = true;
  settings.focused = false;
  settings.focusable = false;
  settings.skip_taskbar = true;
  settings.shadow = false;
  settings.on_page_load = [app](host::PageLoad event, const std::string&) {
    replay_build_script(app, event);
  };
  return settings;
}

std::string build_view_script(const Json& entry, const Json& document) {
  Json view = Json::object();
  view["build"] = entry;
  const Json* patch = field(document, "patch");
  view["patch"] = patch ? *patch : Json(nullptr);
  view["site"] = site_origin();
  return "window.showBuild(" + to_compact(view) + ")";
}

std::chrono::seconds overlay_cycle(const AppHandle& app, const OverlayServices& services) {
  bool mayhem = false;
  bool silent = false;  // the service did not answer
  double t = 0;
  if (overlay_enabled(app)) {
    const auto stats = get_live_json(services.live, "/gamestats");
    silent = !stats;
    if (stats && stats->is_object()) {
      mayhem = string_field(*stats, "gameMode") == MAYHEM_GAME_MODE;
      t = number_field(*stats, "gameTime").value_or(0);
    }
  }

  bool active;
  {
    std::lock_guard lock(app->overlay.mutex);
    active = app->overlay.value.active;
  }
  if (!mayhem) {
    // Another game, the overlay switched off, or a silence that has lasted: the end. A
    // shorter silence keeps the session as it is.
    if (active && (!silent || silence_ends_session(app, services))) end_game(app);
  } else if (active) {
    {
      std::lock_guard lock(app->overlay.mutex);
      app->overlay.value.heard = services.now();
    }
    overlay_tick(app, services.live, t);
    if (!take_sample(app, services.live, t)) watch_for_game_end(app, services.live);
  } else {
    activate(app, services, t);
  }

  {
    std::lock_guard lock(app->overlay.mutex);
    active = app->overlay.value.active;
  }
  return active && overlay_smart(app) ? OVERLAY_SMART_PERIOD : OVERLAY_PERIOD;
}

void run_overlay_loop(const AppHandle& app) {
  const OverlayServices services;
  for (;;) std::this_thread::sleep_for(overlay_cycle(app, services));
}

void overlay_thread(const AppHandle& app) { run_overlay_loop(app); }

}  // namespace tolvenar::overlay
