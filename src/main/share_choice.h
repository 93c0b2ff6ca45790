// The shell's entry points into match sharing: the user's choice and the tray's "share"
// check item.
#pragma once

#include "app/app.h"
#include "host/host.h"

namespace tolvenar::sharing {

// Records the user's answer: `asked` true, `enabled` as given, "sharing.json" rewritten
// whole, the tray's "share" mark set. Sharing switched from on to off starts a withdrawal.
void set_share_choice(const AppHandle& app, bool enabled);

// The tray's "share" check item, marked as sharing is now; remembers it in `Sharing`.
host::MenuEntry new_share_check_item(const AppHandle& app);

}  // namespace tolvenar::sharing
