/*
 * Decodes the JSON payloads of the two page commands and carries them out. dispatch_command
 * matches a command by name and by the window that sent it, decodes its one argument through
 * `argument`, and then either rejects the call with the error text or applies the effect and
 * resolves with "null". take_augment toggles an id in the overlay's shared state under that
 * state's mutex, copies the list out, and tells the overlay page only after the lock is released.
 */
#include "main/dispatch.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "main/share_choice.h"
#include "net/json.h"
#include "overlay/overlay_window.h"

namespace tolvenar {

namespace {

// The argument under `key` of a payload that must be a JSON object.
Result<Json> argument(std::string_view command, std::string_view payload, std::string_view key) {
  // Every error starts with the command and the key, for example `take_augment: "id" is missing`.
  const std::string prefix = std::string(command) + ": \"" + std::string(key) + "\" ";
  // Malformed text gives a discarded value rather than an exception; that value and any non-object
  // payload, such as an array, get the same error.
  Json value = Json::parse(payload.begin(), payload.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !value.is_object()) return Error{prefix + "has no argument object"};
  auto it = value.find(key);
  if (it == value.end()) return Error{prefix + "is missing"};
  return *it;
}

}  // namespace

Result<std::int64_t> decode_augment_id(std::string_view payload) {
  const auto value = argument("take_augment", payload, "id");
  if (!value.ok()) return Error{value.error()};
  const Json& id = value.value();
  // Integers without fraction or exponent come out as signed (negative) or unsigned.
  if (id.is_number_integer() && !id.is_number_unsigned()) return id.get<std::int64_t>();
  if (id.is_number_unsigned() &&
      id.get<std::uint64_t>() <=
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(id.get<std::uint64_t>());
  return Error{"take_augment: \"id\" is not a signed 64-bit integer"};
}

Result<bool> decode_share_enabled(std::string_view payload) {
  const auto value = argument("share_choice", payload, "enabled");
  if (!value.ok()) return Error{value.error()};
  const Json& enabled = value.value();
  if (!enabled.is_boolean()) return Error{"share_choice: \"enabled\" is not a boolean"};
  return enabled.get<bool>();
}

void take_augment(const AppHandle& app, std::int64_t id) {
  std::vector<std::int64_t> taken;
  {
    std::lock_guard lock(app->overlay.mutex);
    auto& state = app->overlay.value;
    // While the overlay is inactive the call changes nothing, tells the page nothing and leaves
    // pick mode as it is.
    if (!state.active) return;
    auto it = std::find(state.taken.begin(), state.taken.end(), id);
    // Taking the same id twice removes it again; a new id is appended and clears `pick_until` and
    // `forced`.
    if (it != state.taken.end()) {
      state.taken.erase(it);
    } else {
      state.taken.push_back(id);
      state.pick_until = 0;
      state.forced.reset();
    }
    // The list is copied so that the script is built and run without holding the overlay mutex.
    taken = state.taken;
  }
  const std::string overlay(OVERLAY_WINDOW);
  if (app->host.window_exists(overlay))
    app->host.evaluate_script(overlay, overlay::mark_taken_script(taken));
  overlay::set_picking(app, false);
}

bool dispatch_command(const AppHandle& app, host::PageCommand& command) {
  // Each command belongs to one window, whatever page that window shows; a call from any
  // other window is left unhandled, which the host refuses as an unknown command.
  if (command.name == "take_augment" && command.window == OVERLAY_WINDOW) {
    const auto id = decode_augment_id(command.payload);
    if (!id.ok()) {
      command.reject(id.error());
    } else {
      take_augment(app, id.value());
      command.resolve("null");
    }
    // Returns true even when the call was rejected, because the call has already been answered.
    return true;
  }
  if (command.name == "share_choice" && command.window == SHARE_WINDOW) {
    const auto enabled = decode_share_enabled(command.payload);
    if (!enabled.ok()) {
      command.reject(enabled.error());
    } else {
      sharing::set_share_choice(app, enabled.value());
      const std::string share(SHARE_WINDOW);
      // The share window closes once the choice is stored; if it is already gone, only the choice
      // is stored.
      if (app->host.window_exists(share)) app->host.close(share);
      command.resolve("null");
    }
    return true;
  }
  return false;
}

}  // namespace tolvenar
