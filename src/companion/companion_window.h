// The companion window's operations that the tray uses.
#pragma once

#include "main/app.h"

namespace tolvenar::companion {

// Not `companionOff`, read under the settings lock.
bool companion_enabled(const AppHandle& app);

// Destroys window "companion" when it exists; `closed` does not change.
void close_companion(const AppHandle& app);

}  // namespace tolvenar::companion
