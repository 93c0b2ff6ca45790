/*
 * Drives the overlay window from the shared state in app->overlay.value. Each function reads and
 * writes that state under its mutex, then acts on the host window outside the lock;
 * replay_build_script is the exception and queues its scripts while holding it. overlay_tick turns
 * the player's level, death and game time into the wanted pick and visibility. set_picking and
 * set_overlay_visible pass only changes on to the window, and the hot key overrides visibility
 * until the wanted value next changes. end_game tears the session down and hands its samples to
 * the companion as a review.
 */
#include "overlay/overlay_window.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "net/json.h"
#include "review/review.h"

namespace tolvenar::overlay {

namespace {

const std::string OVERLAY(OVERLAY_WINDOW);

// The script that opens or closes the pick on the overlay's page.
std::string picking_script(bool on) {
  return std::string("window.setPicking(") + (on ? "true" : "false") + ")";
}

// value limited to the unsigned 32-bit range and truncated toward zero.
std::uint32_t to_pixels(double value) {
  // The negated test also sends NaN to 0. Examples: 250.7 gives 250 and -3 gives 0.
  if (!(value > 0)) return 0;
  return static_cast<std::uint32_t>(std::min(value, 4294967295.0));
}

// "level" when it is a non-negative JSON integer, else 0.
std::uint64_t level_of(const Json& player) {
  // A float or a negative level counts as 0, the same as a missing one, so it never raises the
  // stored level.
  const Json* level = field(player, "level");
  if (!level) return 0;
  if (level->is_number_unsigned()) return level->get<std::uint64_t>();
  if (level->is_number_integer()) {
    const auto value = level->get<std::int64_t>();
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
  }
  return 0;
}

}  // namespace

bool overlay_enabled(const AppHandle& app) { return !get_setting(app->store, &Saved::overlayOff); }

bool overlay_smart(const AppHandle& app) {
  return !get_setting(app->store, &Saved::overlayAllGame);
}

void overlay_tick(const AppHandle& app, const LiveAgent& live, double t) {
  std::optional<std::string> player;
  {
    std::lock_guard lock(app->overlay.mutex);
    player = app->overlay.value.player;
  }
  const auto list = get_live_json(live, "/playerlist");
  const Json players = list && list->is_array() ? *list : Json::array();
  bool dead = false;
  std::uint64_t lvl = 0;
  // With no player recorded, or one missing from the list, the player counts as alive at level 0,
  // which changes nothing below.
  if (player) {
    if (auto me = find_player(*player, players)) {
      dead = bool_field(*me, "isDead").value_or(false);
      lvl = level_of(*me);
    }
  }

  bool open;
  bool picking;
  {
    std::lock_guard lock(app->overlay.mutex);
    auto& state = app->overlay.value;
    if (lvl > state.level) {
      // The first level read after an activation only records the level, so a game
      // joined late opens no pick for thresholds it already passed.
      if (state.level != 0) {
        // Only the first threshold crossed matters, since every one sets the same end. Example:
        // with a stored level of 2, a new read of 4 and a threshold of 3, the pick stays open
        // until t + PICK_WINDOW.
        for (auto threshold : AUGMENT_LEVELS) {
          if (state.level < threshold && threshold <= lvl) {
            state.pick_until = t + PICK_WINDOW;
            break;
          }
        }
      }
      state.level = lvl;
    }
    open = t < state.pick_until;
    // Before START_WINDOW the pick also stays open until some augment has been taken.
    picking = open || (t < START_WINDOW && state.taken.empty());
  }
  set_picking(app, picking);
  // Smart mode shows the card only while a pick is open, while the player is dead, or early in the
  // game; all-game mode always shows it.
  set_overlay_visible(app, open || !overlay_smart(app) || dead || t < START_WINDOW);
}

void set_picking(const AppHandle& app, bool on) {
  bool old;
  {
    std::lock_guard lock(app->overlay.mutex);
    old = app->overlay.value.picking;
    app->overlay.value.picking = on;
  }
  // Only a change reaches the window. When no window exists, the new value is still stored.
  if (on == old) return;
  if (!app->host.window_exists(OVERLAY)) return;
  // Clicks pass through the window except while the pick is open.
  app->host.set_ignore_cursor_events(OVERLAY, !on);
  app->host.evaluate_script(OVERLAY, picking_script(on));
}

std::string mark_taken_script(const std::vector<std::int64_t>& taken) {
  return "window.markTaken(" + to_compact(Json(taken)) + ")";
}

void set_overlay_visible(const AppHandle& app, bool visible) {
  bool show;
  {
    std::lock_guard lock(app->overlay.mutex);
    auto& state = app->overlay.value;
    // A new wanted value drops any hot-key override, while an unchanged one keeps any override in
    // force.
    if (visible != state.wanted) {
      state.wanted = visible;
      state.forced.reset();
      show = visible;
    } else {
      show = state.forced.value_or(state.wanted);
    }
    // shown records the result even when no window exists, so a later call that yields the same
    // value does nothing.
    if (show == state.shown) return;
    state.shown = show;
  }
  if (!app->host.window_exists(OVERLAY)) return;
  if (!show) {
    app->host.hide(OVERLAY);
    return;
  }
  // The card is placed on the current monitor at its current scale before it is shown. Cursor
  // handling and always-on-top are applied again on every show.
  place_overlay(app);
  app->host.show(OVERLAY);
  bool picking;
  {
    std::lock_guard lock(app->overlay.mutex);
    picking = app->overlay.value.picking;
  }
  app->host.set_ignore_cursor_events(OVERLAY, !picking);
  app->host.set_always_on_top(OVERLAY, true);
}

void place_overlay(const AppHandle& app) {
  if (!app->host.window_exists(OVERLAY)) return;
  auto monitor = app->host.current_monitor(OVERLAY);
  if (!monitor) return;
  const bool right = get_setting(app->store, &Saved::overlayRight);
  const double s = monitor->scale;
  const std::uint32_t w = to_pixels(OVERLAY_WIDTH * s);
  const std::uint32_t h = to_pixels(OVERLAY_HEIGHT * s);
  const std::uint32_t m = to_pixels(OVERLAY_MARGIN * s);
  const std::uint64_t width = monitor->size.width, height = monitor->size.height;
  std::uint64_t x_offset = m;
  // On the right side, for example, a 1920-pixel monitor with w 300 and m 16 gives an x offset of
  // 1920 - 316 = 1604. A card wider than the monitor goes at 0, and the sums are done in 64 bits
  // so m + w cannot wrap.
  if (right) x_offset = std::uint64_t{m} + w > width ? 0 : width - (std::uint64_t{m} + w);
  // The card is centred vertically, or placed at the top when it is taller than the monitor.
  const std::uint64_t y_offset = (h > height ? 0 : height - h) / 2;
  app->host.set_size(OVERLAY, {w, h});
  app->host.set_position(
      OVERLAY,
      {static_cast<std::int32_t>(monitor->position.x + static_cast<std::int64_t>(x_offset)),
       static_cast<std::int32_t>(monitor->position.y + static_cast<std::int64_t>(y_offset))});
}

void replay_build_script(const AppHandle& app, host::PageLoad event) {
  // Runs on every finished load, whether the first or a repeat, and queues the build before the
  // pick and taken marks.
  if (event != host::PageLoad::Finished) return;
  std::lock_guard lock(app->overlay.mutex);
  const auto& state = app->overlay.value;
  // Only queues the scripts; the page is not waited for.
  if (state.build_script) app->host.evaluate_script(OVERLAY, *state.build_script);
  // A page loaded again (its web process ended under it) shows what the one before showed:
  // the pick that is open and the augments taken, which the page is told only as they
  // change.
  if (state.picking) app->host.evaluate_script(OVERLAY, picking_script(true));
  if (!state.taken.empty()) app->host.evaluate_script(OVERLAY, mark_taken_script(state.taken));
}

void on_overlay_hotkey(const AppHandle& app, const std::string&, host::HotkeyState state) {
  if (state != host::HotkeyState::Pressed) return;
  bool wanted;
  {
    std::lock_guard lock(app->overlay.mutex);
    auto& overlay = app->overlay.value;
    // Ignored outside a session. forced becomes the opposite of what is on screen, and passing the
    // unchanged wanted value keeps set_overlay_visible in the branch that reads forced, so each
    // press flips the card.
    if (!overlay.active) return;
    wanted = overlay.wanted;
    overlay.forced = !overlay.shown;
  }
  set_overlay_visible(app, wanted);
}

void register_overlay_hotkey(const AppHandle& app) {
  app->host.run_on_main([&] { (void)app->host.register_hotkey(std::string(OVERLAY_HOTKEY)); });
}

void end_game(const AppHandle& app) {
  bool was_active;
  std::vector<review::GameSample> samples;
  std::optional<std::string> result;
  {
    std::lock_guard lock(app->overlay.mutex);
    auto& state = app->overlay.value;
    // All of these are cleared in one locked step, so a second call finds active false and skips
    // both the hot key and the review.
    state.shown = false;
    was_active = state.active;
    state.active = false;
    samples = std::exchange(state.samples, {});
    result = std::exchange(state.result, std::nullopt);
  }
  // Only the call that saw the overlay active releases the hot key and builds the review.
  if (was_active) {
    app->host.run_on_main([&] { (void)app->host.unregister_hotkey(std::string(OVERLAY_HOTKEY)); });
  }
  // Destroyed on every call, even one that found the session already inactive, so repeated calls
  // leave no window behind.
  if (app->host.window_exists(OVERLAY)) app->host.destroy(OVERLAY);
  // There is no review when there are no samples or when the last sample came before
  // REVIEW_MIN_TIME; the negated test also rejects a NaN time.
  if (!was_active || samples.empty() || !(samples.back().t >= review::REVIEW_MIN_TIME)) return;

  // The companion setting or a missing show_in_companion callback drops the review. The samples
  // have already been taken out of the state, so they are discarded.
  if (get_setting(app->store, &Saved::companionOff) || !app->show_in_companion) return;
  const std::string script = "window.showReview(" + review::build_review(samples, result) + ")";
  {
    std::lock_guard lock(app->companion.mutex);
    app->companion.value.closed = false;
  }
  app->show_in_companion(app, script);
}

}  // namespace tolvenar::overlay
