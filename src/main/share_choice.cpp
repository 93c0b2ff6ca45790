#include "main/share_choice.h"

#include "main/threads.h"
#include "sharing/upload.h"

namespace tolvenar::sharing {

namespace {
constexpr const char* SHARE_ITEM = "share";
}

void set_share_choice(const AppHandle& app, bool enabled) {
  auto& sharing = app->sharing;
  bool previous;
  {
    std::lock_guard lock(sharing.mutex);
    sharing.state.asked = true;
    previous = sharing.state.enabled;
    sharing.state.enabled = enabled;
    save_share_state(sharing);
  }
  {
    std::lock_guard lock(sharing.item_mutex);
    if (sharing.item) app->host.set_tray_item_checked(*sharing.item, enabled);
  }
  // Switching off withdraws the games already sent, on a thread of its own so the tray
  // click and the page's command return at once.
  if (previous && !enabled) spawn_thread([app] { withdraw_shared_games(app); });
}

host::MenuEntry new_share_check_item(const AppHandle& app) {
  host::MenuEntry item;
  item.kind = host::MenuEntry::Kind::Check;
  item.id = SHARE_ITEM;
  item.text = "Share match data (anonymous)";
  item.checked = sharing_enabled(app->sharing);
  {
    std::lock_guard lock(app->sharing.item_mutex);
    app->sharing.item = item.id;
  }
  return item;
}

}  // namespace tolvenar::sharing
