#include "sharing/consent.h"

#include <string>
#include <thread>

namespace tolvenar::sharing {

bool wants_share_prompt(const AppHandle& app, bool start_visible) {
  if (!start_visible) return false;
  std::lock_guard lock(app->sharing.mutex);
  return !app->sharing.state.asked;
}

host::WindowSettings share_window_settings() {
  host::WindowSettings settings;
  settings.label = std::string(SHARE_WINDOW);
  settings.page = "share.html";
  settings.title = "Help improve Tolvenar";
  settings.inner_size = host::LogicalSize{460, 560};
  settings.resizable = false;
  settings.minimizable = false;
  settings.maximizable = false;
  settings.focused = true;
  settings.centered = true;
  settings.background = host::Rgba{9, 11, 15, 255};
  return settings;
}

void open_share_window(const AppHandle& app) {
  const std::string label(SHARE_WINDOW);
  if (app->host.window_exists(label)) {
    app->host.focus(label);
    return;
  }
  // A window that cannot be made is not tried again in this run.
  (void)app->host.create_window(share_window_settings());
}

void share_prompt_thread(AppHandle app, const Sleep& sleep) {
  sleep(SHARE_PROMPT_DELAY);
  // A task that cannot be posted is dropped: no prompt in this run.
  (void)app->host.post([app] { open_share_window(app); });
}

void share_prompt_thread(AppHandle app) {
  share_prompt_thread(std::move(app),
                      [](std::chrono::milliseconds delay) { std::this_thread::sleep_for(delay); });
}

}  // namespace tolvenar::sharing
