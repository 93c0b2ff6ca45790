// The sharing module's persistent state: the record `State` in memory and "sharing.json"
// on disk, held by the managed state `Sharing` for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvenar::sharing {

// Field order is the key order of "sharing.json".
struct State {
  bool asked = false;               // the user has answered; never goes back to false
  bool enabled = false;             // sharing is on
  std::vector<std::uint64_t> sent;  // ids of games already handled, oldest first

  bool operator==(const State&) const = default;
};

struct Sharing {
  std::filesystem::path path;  // the configuration folder joined with "sharing.json"
  std::mutex mutex;
  State state;  // guarded by mutex
  // The tray's "share" check item, by its menu id; absent until the tray has made it.
  // Taken only after `mutex` is released, never together with it.
  std::mutex item_mutex;
  std::optional<std::string> item;  // guarded by item_mutex
};

// `sent` keeps only its last SENT_LIMIT ids.
inline constexpr std::size_t SENT_LIMIT = 400;

// Reads "sharing.json"; a missing, unreadable or malformed file, or one longer than
// SETTINGS_FILE_LIMIT, gives the default record. Of a longer `sent` only the last
// SENT_LIMIT ids are kept, as the sharing loop keeps them.
State load_share_state(const std::filesystem::path& path);

// Parses the file's bytes; none when they break any rule of the format.
std::optional<State> parse_share_state(std::string_view bytes);

// The file's exact bytes: two-space layout, every key in declared order, one id per line,
// no final newline.
std::optional<std::string> serialize_share_state(const State& state);

// Serialises the record and rewrites "sharing.json" whole; a write error is ignored (the
// record in memory keeps the change), and a record that would come out longer than the read
// bound leaves the last good file as it is (the standard error stream says so). The caller holds
// `sharing.mutex`, so the writers never interleave and the file always holds a whole record.
void save_share_state(const Sharing& sharing);

// Locks the record and copies `enabled`.
bool sharing_enabled(Sharing& sharing);

}  // namespace tolvenar::sharing
