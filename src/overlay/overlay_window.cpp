#include "overlay/overlay_window.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tolvenar::overlay {

namespace {

const std::string OVERLAY(OVERLAY_WINDOW);

// value limited to the unsigned 32-bit range and truncated toward zero.
std::uint32_t to_pixels(double value) {
  if (!(value > 0)) return 0;
  return static_cast<std::uint32_t>(std::min(value, 4294967295.0));
}

}  // namespace

bool overlay_enabled(const AppHandle& app) {
  std::lock_guard lock(app->store.mutex);
  return !app->store.saved.overlayOff;
}

bool overlay_smart(const AppHandle& app) {
  std::lock_guard lock(app->store.mutex);
  return !app->store.saved.overlayAllGame;
}

void set_picking(const AppHandle& app, bool on) {
  bool old;
  {
    std::lock_guard lock(app->overlay.mutex);
    old = app->overlay.value.picking;
    app->overlay.value.picking = on;
  }
  if (on == old) return;
  if (!app->host.window_exists(OVERLAY)) return;
  app->host.set_ignore_cursor_events(OVERLAY, !on);
  app->host.evaluate_script(OVERLAY,
                            std::string("window.setPicking(") + (on ? "true" : "false") + ")");
}

void place_overlay(const AppHandle& app) {
  if (!app->host.window_exists(OVERLAY)) return;
  auto monitor = app->host.current_monitor(OVERLAY);
  if (!monitor) return;
  bool right;
  {
    std::lock_guard lock(app->store.mutex);
    right = app->store.saved.overlayRight;
  }
  const double s = monitor->scale;
  const std::uint32_t w = to_pixels(OVERLAY_WIDTH * s);
  const std::uint32_t h = to_pixels(OVERLAY_HEIGHT * s);
  const std::uint32_t m = to_pixels(OVERLAY_MARGIN * s);
  const std::uint64_t width = monitor->size.width, height = monitor->size.height;
  std::uint64_t x_offset = m;
  if (right) x_offset = std::uint64_t{m} + w > width ? 0 : width - (std::uint64_t{m} + w);
  const std::uint64_t y_offset = (h > height ? 0 : height - h) / 2;
  app->host.set_size(OVERLAY, {w, h});
  app->host.set_position(
      OVERLAY,
      {static_cast<std::int32_t>(monitor->position.x + static_cast<std::int64_t>(x_offset)),
       static_cast<std::int32_t>(monitor->position.y + static_cast<std::int64_t>(y_offset))});
}

void end_game(const AppHandle& app) {
  bool was_active;
  {
    std::lock_guard lock(app->overlay.mutex);
    auto& state = app->overlay.value;
    state.shown = false;
    was_active = state.active;
    state.active = false;
    // The post-game review is built from these by the review step; without it they are
    // discarded, as they are for a game too short for a review.
    auto samples = std::move(state.samples);
    state.samples.clear();
    auto result = std::move(state.result);
    state.result.reset();
  }
  if (was_active) {
    app->host.run_on_main([&] { app->host.unregister_hotkey(std::string(OVERLAY_HOTKEY)); });
  }
  if (app->host.window_exists(OVERLAY)) app->host.destroy(OVERLAY);
}

}  // namespace tolvenar::overlay
