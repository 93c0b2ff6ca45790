// The consent prompt: a few seconds after a visible start, while the user has never
// answered, the small window "share" asks once whether finished games may be shared.
#pragma once

#include <chrono>
#include <functional>

#include "app/app.h"
#include "host/host.h"

namespace tolvenar::sharing {

inline constexpr std::chrono::seconds SHARE_PROMPT_DELAY{4};

// Whether the setup step starts the prompt: only for a visible start while `asked` is
// false (read under the record's lock, released on return).
bool wants_share_prompt(const AppHandle& app, bool start_visible);

// The window "share" on the consent page.
host::WindowSettings share_window_settings();

// On the main thread: focuses window "share" when it exists, creates it otherwise; errors
// are dropped.
void open_share_window(const AppHandle& app);

// Body of the prompt thread: waits SHARE_PROMPT_DELAY, then posts `open_share_window` to
// the main thread. `sleep` is the wait (tests pass their own).
using Sleep = std::function<void(std::chrono::milliseconds)>;
void share_prompt_thread(AppHandle app, const Sleep& sleep);
void share_prompt_thread(AppHandle app);

}  // namespace tolvenar::sharing
