// The settings store: the record `Saved` in memory and "state.json" on disk.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "net/files.h"

namespace tolvenar {

// Field order is the key order of "state.json".
struct Saved {
  std::optional<std::string> livePatch;
  std::optional<std::string> pbeBuild;
  std::optional<std::string> lastPath;
  bool trayHintShown = false;
  bool notificationsOff = false;
  bool overlayOff = false;
  bool overlayRight = false;
  bool overlayAllGame = false;
  bool overlayHintShown = false;
  bool companionOff = false;

  bool operator==(const Saved&) const = default;
};

// The keys of "state.json" in file order, each with the field that holds it. The field's
// type is the key's type (a text that may be absent, or a flag) and a default-built `Saved`
// holds the defaults. A new setting is a field above and a row here.
inline constexpr auto SAVED_KEYS = std::make_tuple(
    std::pair{"livePatch", &Saved::livePatch}, std::pair{"pbeBuild", &Saved::pbeBuild},
    std::pair{"lastPath", &Saved::lastPath}, std::pair{"trayHintShown", &Saved::trayHintShown},
    std::pair{"notificationsOff", &Saved::notificationsOff},
    std::pair{"overlayOff", &Saved::overlayOff}, std::pair{"overlayRight", &Saved::overlayRight},
    std::pair{"overlayAllGame", &Saved::overlayAllGame},
    std::pair{"overlayHintShown", &Saved::overlayHintShown},
    std::pair{"companionOff", &Saved::companionOff});

// The bound on a text from outside that the store remembers (a page's path and query, a
// live patch or PBE build named by the site): 8 KiB, far above any real one. HTTP servers
// commonly refuse request lines longer than 8 KiB (nginx's default header buffer, Apache's
// LimitRequestLine of 8190), so no page the site serves has a longer path and query, and a
// patch or build name is a few characters. With three such texts, each byte escaped to at
// most 6 in JSON, "state.json" stays far under SETTINGS_FILE_LIMIT. Writers drop a longer
// text instead of storing it.
inline constexpr std::size_t REMEMBERED_TEXT_LIMIT = 8192;

struct Store {
  std::filesystem::path path;
  std::mutex mutex;
  Saved saved;  // guarded by mutex
};

// Reads "state.json"; any unreadable or malformed file, or one longer than
// SETTINGS_FILE_LIMIT, gives the all-default record. A text longer than
// REMEMBERED_TEXT_LIMIT reads as absent, so the record loaded can always be written back.
Saved load_saved(const std::filesystem::path& path);

// Parses the file's bytes; none when they are malformed.
std::optional<Saved> parse_saved(std::string_view bytes);

// The file's exact bytes: two-space layout, every key, declared order, no final newline.
std::optional<std::string> serialize_saved(const Saved& saved);

// Rewrites "state.json" whole with the record (write errors ignored). Bytes longer than
// SETTINGS_FILE_LIMIT are not written, since the next start would read them as defaults:
// the last good file stays, and the standard error stream says so. The caller holds
// `store.mutex`.
void write_saved(const Store& store);

// The one way to change `Saved`: lock, change, rewrite the file whole (`write_saved`),
// unlock, and give back what the change returned. The record in memory keeps the change
// whether or not the file was written.
template <typename Change>
auto update_saved(Store& store, Change&& change) {
  std::lock_guard lock(store.mutex);
  if constexpr (std::is_void_v<std::invoke_result_t<Change, Saved&>>) {
    std::forward<Change>(change)(store.saved);
    write_saved(store);
  } else {
    auto result = std::forward<Change>(change)(store.saved);
    write_saved(store);
    return result;
  }
}

// One setting, read under the store's lock.
template <typename T>
T get_setting(Store& store, T Saved::*field) {
  std::lock_guard lock(store.mutex);
  return store.saved.*field;
}

// Changes one setting and rewrites the file whole.
template <typename T>
void set_setting(Store& store, T Saved::*field, T value) {
  update_saved(store, [&](Saved& saved) { saved.*field = std::move(value); });
}

void set_companion_enabled(Store& store, bool enabled);
void set_notifications_enabled(Store& store, bool enabled);
void set_overlay_enabled(Store& store, bool enabled);

}  // namespace tolvenar
