#include "net/files.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tolvenar {

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  // GLib takes file names in UTF-8 on Windows and as they are elsewhere.
#ifdef _WIN32
  const std::u8string utf8 = path.u8string();
  const std::string name(utf8.begin(), utf8.end());
#else
  const std::string& name = path.native();
#endif
  if (!g_file_get_contents(name.c_str(), &contents, &length, nullptr)) return std::nullopt;
  std::string bytes(contents, length);
  g_free(contents);
  return bytes;
}

std::optional<std::string> read_own_file_bytes(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO in the file's place cannot hold the caller up; the checks
  // are made on what was opened, not on the name.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
    bytes.emplace();
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        bytes.reset();
        break;
      }
      if (n == 0) break;
      bytes->append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return bytes;
}

bool write_file_atomically(const std::filesystem::path& path, const std::string& bytes) {
  // A file the user made read-only stays as it is: replacing it by a rename would
  // silently override that choice.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) return false;

  std::string temp = path.string() + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  ::fchmod(fd, 0644);
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace tolvenar
