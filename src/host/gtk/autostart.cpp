/*
 * Manages a per-user login autostart entry in Desktop Entry format under the user's config folder.
 * for_current_user works out the running program's path. enable writes the entry in one atomic
 * replace, with an Exec line from desktop_exec_line. enabled reads the entry back with GKeyFile,
 * and disable removes it. Each returns a Result whose error text names the file involved.
 */
#include "host/gtk/autostart.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "config/identity.h"
#include "net/files.h"

namespace tolvenar::host::gtk {
namespace {

constexpr const char* kGroup = "Desktop Entry";

std::string quote_argument(const std::string& arg) {
  // Characters that force quoting under the Desktop Entry rules.
  static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string escaped;
  // An empty argument must still count as one argument, so it becomes "".
  bool quote = arg.empty();
  for (char c : arg) {
    if (kReserved.find(c) != std::string::npos) quote = true;
    // Escaping applies whether or not the argument ends up quoted. Example: a$b becomes "a\$b",
    // quoted because $ is reserved, while 50% becomes 50%% without quotes, since % only needs
    // doubling.
    if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
    if (c == '%') escaped += '%';
    escaped += c;
  }
  if (!quote) return escaped;
  return "\"" + escaped + "\"";
}

Error file_error(const std::string& what, const std::filesystem::path& path, const GError* error) {
  return Error{what + " " + path.string() + ": " + error->message};
}

}  // namespace

std::string desktop_exec_line(const std::string& program, const std::vector<std::string>& args) {
  std::string line = quote_argument(program);
  for (const auto& arg : args) line.append(" ").append(quote_argument(arg));
  return line;
}

std::filesystem::path login_program(const std::filesystem::path& running,
                                    const std::filesystem::path& installed) {
  static const std::string kDeleted = " (deleted)";
  std::string path = running.string();
  // Linux shows the exe link of a replaced or removed binary with " (deleted)" appended; the
  // suffix is dropped only when no file exists under the literal name.
  const bool replaced =
      path.size() > kDeleted.size() && path.ends_with(kDeleted) && !std::filesystem::exists(path);
  if (replaced) path.resize(path.size() - kDeleted.size());
  if (installed.empty()) return path;
  std::error_code ignored;
  // The same file under another path resolves to the installed path; a failed comparison counts as
  // different.
  if (path == installed.string() || std::filesystem::equivalent(path, installed, ignored))
    return installed;
  return path;
}

Autostart::Autostart(std::filesystem::path config_dir, std::string app_id, std::string name,
                     std::filesystem::path program)
    : entry_(std::move(config_dir) / "autostart" / (app_id + ".desktop")),
      app_id_(std::move(app_id)),
      name_(std::move(name)),
      program_(std::move(program)) {}

Autostart Autostart::for_current_user(const std::string& app_id, const std::string& name) {
  std::error_code ignored;
  // On failure the path is empty, and enable then refuses.
  const std::filesystem::path running = std::filesystem::read_symlink("/proc/self/exe", ignored);
  return Autostart(g_get_user_config_dir(), app_id, name,
                   login_program(running, std::string(INSTALLED_PROGRAM)));
}

Result<bool> Autostart::enabled() const {
  g_autoptr(GKeyFile) file = g_key_file_new();
  g_autoptr(GError) failure = nullptr;
  if (g_key_file_load_from_file(file, entry_.c_str(), G_KEY_FILE_NONE, &failure)) {
    const bool hidden = g_key_file_get_boolean(file, kGroup, "Hidden", nullptr);
    g_autoptr(GError) missing = nullptr;
    const bool gnome_on =
        g_key_file_get_boolean(file, kGroup, "X-GNOME-Autostart-enabled", &missing);
    // A missing Hidden key reads as false; a missing GNOME key counts as enabled, while an
    // explicit false disables the entry.
    return !hidden && (missing != nullptr || gnome_on);
  }
  // A missing entry file means autostart is off, not an error.
  if (g_error_matches(failure, G_FILE_ERROR, G_FILE_ERROR_NOENT)) return false;
  return file_error("cannot read the autostart entry", entry_, failure);
}

Result<void> Autostart::enable() const {
  // The entry's Exec and TryExec need the program's absolute path.
  if (program_.empty() || !program_.is_absolute())
    return Error{"the program's own path is unknown, so it cannot start at login"};
  const std::filesystem::path folder = entry_.parent_path();
  if (!create_private_folder(folder)) {
    // errno is saved at once, before another call can change it.
    const int code = errno;
    return Error{"cannot create " + folder.string() + ": " + std::strerror(code)};
  }
  g_autoptr(GKeyFile) file = g_key_file_new();
  g_key_file_set_string(file, kGroup, "Type", "Application");
  g_key_file_set_string(file, kGroup, "Name", name_.c_str());
  g_key_file_set_string(file, kGroup, "Comment", std::string(SUMMARY).c_str());
  g_key_file_set_string(file, kGroup, "Icon", app_id_.c_str());
  // Once the program is gone (the package removed, the build tree deleted) the desktop
  // skips the entry instead of failing to run it.
  g_key_file_set_string(file, kGroup, "TryExec", program_.c_str());
  // set_string adds the key file's own escaping of backslashes on top of the Exec quoting.
  g_key_file_set_string(file, kGroup, "Exec",
                        desktop_exec_line(program_.string(), {"--hidden"}).c_str());
  gsize length = 0;
  g_autofree gchar* text = g_key_file_to_data(file, &length, nullptr);
  // The one atomic writer: a private temporary file in the same folder, renamed over the entry.
  if (!write_file_atomically(entry_, std::string(text, length)))
    return Error{"cannot write the autostart entry " + entry_.string()};
  return {};
}

Result<void> Autostart::disable() const {
  // A file that is already gone counts as disabled, so disabling twice succeeds.
  if (g_unlink(entry_.c_str()) != 0 && errno != ENOENT) {
    const int code = errno;
    return Error{"cannot remove " + entry_.string() + ": " + std::strerror(code)};
  }
  return {};
}

}  // namespace tolvenar::host::gtk
