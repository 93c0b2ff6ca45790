#include "net/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace tolvenar {

namespace {

// A temporary file is named after its target: the target's name, TEMP_MARK and
// TEMP_SUFFIX letters or digits.
constexpr std::string_view TEMP_MARK = ".tolvenar-tmp-";
constexpr std::size_t TEMP_SUFFIX = 6;
constexpr std::string_view TEMP_LETTERS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

enum class Owner { Anyone, ThisUserOnly };

// Opens without blocking, so that a FIFO or a device in the file's place cannot hold the
// caller up, and judges what was opened rather than the name. The size the file reports
// is checked first, and the reading stops after `limit` + 1 bytes all the same: a file that
// grows meanwhile, or reports no size (as the kernel's own files do), is bounded too.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, Owner owner,
                                             std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (usable && owner == Owner::ThisUserOnly) {
    usable = st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  }
  if (usable && static_cast<std::uintmax_t>(st.st_size) > limit) usable = false;
  std::optional<std::string> bytes;
  if (usable) {
    bytes.emplace();
    char buffer[4096];
    for (;;) {
      // One byte past the limit is enough to know the file is too long.
      const std::size_t room = std::min(sizeof buffer - 1, limit - bytes->size()) + 1;
      const ssize_t n = ::read(fd, buffer, room);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        bytes.reset();
        break;
      }
      if (n == 0) break;
      bytes->append(buffer, static_cast<std::size_t>(n));
      if (bytes->size() > limit) {
        bytes.reset();
        break;
      }
    }
  }
  ::close(fd);
  return bytes;
}

// Creates a fresh temporary file beside `path`: a name nobody has taken (never an existing
// file or link), readable and writable by the user only. -1 when none can be made.
int create_temp_file(const std::filesystem::path& path, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = path.string();
    temp += TEMP_MARK;
    for (std::size_t i = 0; i < TEMP_SUFFIX; ++i)
      temp += TEMP_LETTERS[static_cast<std::size_t>(
          g_random_int_range(0, static_cast<gint32>(TEMP_LETTERS.size())))];
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> read_file_bytes(const std::filesystem::path& path, std::size_t limit) {
  return read_regular_file(path, Owner::Anyone, limit);
}

std::optional<std::string> read_own_file_bytes(const std::filesystem::path& path,
                                               std::size_t limit) {
  return read_regular_file(path, Owner::ThisUserOnly, limit);
}

bool write_file_atomically(const std::filesystem::path& path, const std::string& bytes) {
  // A file the user made read-only stays as it is: replacing it by a rename would
  // silently override that choice.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) return false;

  std::string temp;
  const int fd = create_temp_file(path, temp);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  // rename replaces whatever the name held, a link included, and never follows it.
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool write_settings_file(const std::filesystem::path& path, const std::string& bytes) {
  if (bytes.size() > SETTINGS_FILE_LIMIT) {
    std::fprintf(stderr,
                 "Tolvenar did not save %s: %zu bytes is more than a settings file may hold\n",
                 path.c_str(), bytes.size());
    return false;
  }
  return write_file_atomically(path, bytes);
}

bool is_atomic_temp_name(std::string_view name) {
  const std::size_t mark = name.rfind(TEMP_MARK);
  if (mark == std::string_view::npos || mark == 0) return false;
  const std::string_view suffix = name.substr(mark + TEMP_MARK.size());
  return suffix.size() == TEMP_SUFFIX && std::all_of(suffix.begin(), suffix.end(), [](char c) {
           return TEMP_LETTERS.find(c) != std::string_view::npos;
         });
}

void remove_stale_temp_files(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;
  for (const auto& entry : entries) {
    if (!is_atomic_temp_name(entry.path().filename().string())) continue;
    // Not followed if it is a link; a folder of that name is none of ours.
    if (entry.is_symlink(error) || !entry.is_directory(error)) ::unlink(entry.path().c_str());
  }
}

bool create_private_folder(const std::filesystem::path& folder) {
  return g_mkdir_with_parents(folder.c_str(), 0700) == 0;
}

}  // namespace tolvenar
