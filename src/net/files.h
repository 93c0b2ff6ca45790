// Whole-file reads and writes for the program's own small files and the client's lockfile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tolvenar {

// The whole file, or none when it cannot be read (absent, a folder, no access).
std::optional<std::string> read_file_bytes(const std::filesystem::path& path);

// The whole file, only when it is a regular file that belongs to this user and that
// neither its group nor others may write; none otherwise. Never blocks on a FIFO.
std::optional<std::string> read_own_file_bytes(const std::filesystem::path& path);

// Writes the whole file through a temporary file in the same folder and a rename, so a
// crash never leaves half a file. A file without any write permission is left alone.
// Returns success; callers that ignore write failures may drop it.
bool write_file_atomically(const std::filesystem::path& path, const std::string& bytes);

}  // namespace tolvenar
