/*
 * Creates, feeds and closes the companion window. The last script is kept in app->companion, so
 * the page-load hook replays it after every finished load. The close hook only records that the
 * user closed the window, and the loop reads that flag.
 */
#include "companion/companion_window.h"

#include <mutex>
#include <string>

namespace tolvenar::companion {

namespace {

const std::string COMPANION(COMPANION_WINDOW);

}  // namespace

host::WindowSettings companion_window_settings(const AppHandle& app) {
  host::WindowSettings settings;
  settings.label = COMPANION;
  settings.page = "companion.html";
  settings.title = "Tolvenar";
  settings.inner_size = host::LogicalSize{400, 600};
  settings.min_inner_size = host::LogicalSize{320, 420};
  settings.focused = false;
  // Each hook holds its own copy of the handle; the window owns the hooks.
  settings.on_page_load = [app](host::PageLoad event, const std::string&) {
    replay_companion_script(app, event);
  };
  settings.on_window_event = [app](host::WindowEvent& event) { mark_companion_closed(app, event); };
  return settings;
}

void show_in_companion(const AppHandle& app, const std::string& script) {
  {
    std::lock_guard lock(app->companion.mutex);
    // Stored before it is sent, so any later load, including the one that follows creation,
    // replays this script.
    app->companion.value.pending_script = script;
  }
  if (app->host.window_exists(COMPANION)) {
    app->host.evaluate_script(COMPANION, script);
    // An existing window gets the script directly and no second window is created.
    return;
  }
  // A failed creation leaves the script pending; the next call tries again.
  (void)app->host.create_window(companion_window_settings(app));
}

void replay_companion_script(const AppHandle& app, host::PageLoad event) {
  // Other load events do nothing.
  if (event != host::PageLoad::Finished) return;
  std::lock_guard lock(app->companion.mutex);
  const auto& pending = app->companion.value.pending_script;
  if (pending) app->host.evaluate_script(COMPANION, *pending);
}

void mark_companion_closed(const AppHandle& app, const host::WindowEvent& event) {
  if (event.kind != host::WindowEventKind::CloseRequested) return;
  std::lock_guard lock(app->companion.mutex);
  // The flag stays set until the loop sees a new champion select.
  app->companion.value.closed = true;
}

bool companion_enabled(const AppHandle& app) {
  return !get_setting(app->store, &Saved::companionOff);
}

void close_companion(const AppHandle& app) {
  if (app->host.window_exists(COMPANION)) app->host.destroy(COMPANION);
}

}  // namespace tolvenar::companion
