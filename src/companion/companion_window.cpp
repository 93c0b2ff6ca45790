#include "companion/companion_window.h"

#include <string>

namespace tolvenar::companion {

bool companion_enabled(const AppHandle& app) {
  std::lock_guard lock(app->store.mutex);
  return !app->store.saved.companionOff;
}

void close_companion(const AppHandle& app) {
  const std::string label(COMPANION_WINDOW);
  if (app->host.window_exists(label)) app->host.destroy(label);
}

}  // namespace tolvenar::companion
