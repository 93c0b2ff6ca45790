#include "main/share_choice.h"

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
    // Written whole through a temporary file, so a crash never leaves half a record.
    if (auto bytes = serialize_share_state(sharing.state))
      write_file_atomically(sharing.path, *bytes);
  }
  {
    std::lock_guard lock(sharing.item_mutex);
    if (sharing.item) app->host.set_tray_item_checked(*sharing.item, enabled);
  }
  if (previous && !enabled) {
    // Switching off withdraws the games already sent. The upload side (which fills
    // `sent`) and its withdrawal belong to the sharing loop; until it runs, nothing has
    // been sent and there is nothing to withdraw.
  }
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
