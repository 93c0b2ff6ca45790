// Whole-file reads and writes for the program's own small files and the client's lockfile.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvenar {

// No bound on a file's length.
inline constexpr std::size_t NO_SIZE_LIMIT = static_cast<std::size_t>(-1);

// The bound on the program's settings files ("state.json", "sharing.json",
// ".window-state.json"): a real one holds a few kilobytes (a "sharing.json" with the most
// game ids it ever keeps about 10 KiB); a longer file is none of ours.
inline constexpr std::size_t SETTINGS_FILE_LIMIT = std::size_t{1} << 20;

// The whole file, or none when it cannot be read or is not a regular file (absent, a
// folder, a FIFO, a device, no access). Never blocks on a FIFO or a device. A file longer
// than `limit` bytes is none too: its size is checked first and at most `limit` + 1 bytes
// are ever read, so a huge file costs neither the time nor the memory of reading it.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path,
                                           std::size_t limit = NO_SIZE_LIMIT);

// The whole file, only when it is a regular file that belongs to this user and that
// neither its group nor others may write; none otherwise. Never blocks on a FIFO. The
// same bound on its length as `read_file_bytes`.
std::optional<std::string> read_own_file_bytes(const std::filesystem::path& path,
                                               std::size_t limit = NO_SIZE_LIMIT);

// The one way the program writes its files: the bytes go to a new temporary file in the
// same folder (created exclusively, never through an existing name or link, mode 0600),
// which is flushed to disk and renamed over `path`, so a crash never leaves half a file and
// a link placed at `path` is replaced, not written through. The folder must exist. A file
// without any write permission is left alone. Returns success; callers that ignore write
// failures may drop it.
bool write_file_atomically(const std::filesystem::path& path, const std::string& bytes);

// Writes one of the settings files through `write_file_atomically`, unless its bytes are
// longer than SETTINGS_FILE_LIMIT: the next start would read such a file as nothing stored,
// so the last good one stays and one line on the standard error stream names the file.
// Returns success.
bool write_settings_file(const std::filesystem::path& path, const std::string& bytes);

// Whether `name` is the name of a temporary file `write_file_atomically` makes.
bool is_atomic_temp_name(std::string_view name);

// Removes the temporary files a killed writer left in `folder` (not in its subfolders).
// Call only while no write into the folder can be under way.
void remove_stale_temp_files(const std::filesystem::path& folder);

// Creates `folder` and the folders on the way, each new one private to the user (0700);
// an existing folder is left as it is. Returns whether the folder exists afterwards.
bool create_private_folder(const std::filesystem::path& folder);

}  // namespace tolvenar
