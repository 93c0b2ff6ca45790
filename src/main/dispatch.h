// The page command dispatcher: the embedded pages' two commands, "take_augment" and
// "share_choice".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/app.h"
#include "base/result.h"
#include "host/host.h"

namespace tolvenar {

// The decoded arguments, or the error text the call is refused with.
// "id" of "take_augment": a JSON integer in the signed 64-bit range.
Result<std::int64_t> decode_augment_id(std::string_view payload);
// "enabled" of "share_choice": the literal true or false.
Result<bool> decode_share_enabled(std::string_view payload);

// Handles the two commands (answering the call itself) and returns true: "take_augment" from
// the window "overlay" and "share_choice" from the window "share". Any other name, or either
// command from another window, returns false and is left to the host to refuse.
bool dispatch_command(const AppHandle& app, host::PageCommand& command);

// The "take_augment" effect: toggles `id` in the overlay's taken list while the overlay is
// active, tells the overlay page and ends pick mode.
void take_augment(const AppHandle& app, std::int64_t id);

}  // namespace tolvenar
