// The window-state store: size, position, maximized state, decorations and full screen of
// every window by label, kept in ".window-state.json" in the configuration folder.
// Visibility is never stored. Sizes and positions are logical pixels (the desktop's own
// units on this platform). The file is read once at start and written whole on an orderly
// quit through the program's one atomic writer (`write_file_atomically`).
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvenar::host::gtk {

struct WindowGeometry {
  int x = 0, y = 0;
  int width = 0, height = 0;
  bool maximized = false;
  bool decorated = true;
  bool fullscreen = false;
  bool operator==(const WindowGeometry&) const = default;
};

class WindowStateStore {
 public:
  static constexpr const char* kFileName = ".window-state.json";

  // Reads the file in `config_dir`; a missing, unreadable or malformed file, one that is
  // not a regular file (never waited on) or longer than SETTINGS_FILE_LIMIT, or a malformed
  // entry counts as nothing stored. With `labels` given, the entries of any other label are
  // dropped, so what is written back holds the program's windows alone.
  void load(const std::filesystem::path& config_dir, const std::vector<std::string>& labels = {});
  // Writes every entry, creating the folder (private to the user) when it is missing;
  // false when the folder or file cannot be written, or when the entries would come out
  // longer than SETTINGS_FILE_LIMIT (the standard error stream says so).
  bool save() const;

  std::optional<WindowGeometry> find(const std::string& label) const;
  void put(const std::string& label, const WindowGeometry& geometry);

  // The file text for a set of entries, and the entries read back from a text.
  static std::string serialize(const std::map<std::string, WindowGeometry>& entries);
  static std::map<std::string, WindowGeometry> parse(const std::string& text);

 private:
  std::filesystem::path path_;
  std::map<std::string, WindowGeometry> entries_;
};

}  // namespace tolvenar::host::gtk
