/*
 * Keeps each window's last geometry, keyed by the window's label, and stores the whole map as one
 * JSON file. load sets the file path, reads the file under a size bound and keeps only the entries
 * that are complete and in range. It can also drop labels the program no longer has. find and put
 * work on the map in memory; nothing reaches the disk until save. save returns false until load
 * has set the path.
 */
#include "host/gtk/window_state.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "net/files.h"

namespace tolvenar::host::gtk {

using nlohmann::json;

std::string WindowStateStore::serialize(const std::map<std::string, WindowGeometry>& entries) {
  json doc = json::object();
  for (const auto& [label, g] : entries) {
    doc[label] = json{{"x", g.x},
                      {"y", g.y},
                      {"width", g.width},
                      {"height", g.height},
                      {"maximized", g.maximized},
                      {"decorated", g.decorated},
                      {"fullscreen", g.fullscreen}};
  }
  // Indented by two spaces, one object per label, with a trailing newline.
  return doc.dump(2) + "\n";
}

std::map<std::string, WindowGeometry> WindowStateStore::parse(const std::string& text) {
  std::map<std::string, WindowGeometry> out;
  // With exceptions off, bad JSON becomes a discarded value, which is not an object, so the result
  // is an empty map.
  json doc = json::parse(text, nullptr, false);
  if (!doc.is_object()) return out;
  for (const auto& [label, e] : doc.items()) {
    if (!e.is_object()) continue;
    auto integer = [&](const char* key, int& to) {
      auto it = e.find(key);
      if (it == e.end() || !it->is_number_integer()) return false;
      auto v = it->get<std::int64_t>();
      // Bounds a value before the cast to int: 3000000000 is rejected rather than wrapped.
      if (v < -1'000'000 || v > 1'000'000) return false;
      to = static_cast<int>(v);
      return true;
    };
    auto flag = [&](const char* key, bool& to) {
      auto it = e.find(key);
      if (it == e.end() || !it->is_boolean()) return false;
      to = it->get<bool>();
      return true;
    };
    WindowGeometry g;
    // All seven fields must be present with the right type, and width and height must be positive;
    // otherwise the whole entry is dropped.
    if (integer("x", g.x) && integer("y", g.y) && integer("width", g.width) &&
        integer("height", g.height) && g.width > 0 && g.height > 0 &&
        flag("maximized", g.maximized) && flag("decorated", g.decorated) &&
        flag("fullscreen", g.fullscreen)) {
      out[label] = g;
    }
  }
  return out;
}

void WindowStateStore::load(const std::filesystem::path& config_dir,
                            const std::vector<std::string>& labels) {
  path_ = config_dir / kFileName;
  // A missing, unreadable or oversized file reads as "" and so yields no entries.
  entries_ = parse(read_file_bytes(path_, SETTINGS_FILE_LIMIT).value_or(""));
  // An empty label list keeps every stored entry.
  if (labels.empty()) return;
  std::erase_if(entries_, [&](const auto& entry) {
    return std::find(labels.begin(), labels.end(), entry.first) == labels.end();
  });
}

bool WindowStateStore::save() const {
  if (path_.empty() || !create_private_folder(path_.parent_path())) return false;
  // Bytes longer than the read bound would read as nothing stored at the next start: the
  // last good file stays.
  return write_settings_file(path_, serialize(entries_));
}

std::optional<WindowGeometry> WindowStateStore::find(const std::string& label) const {
  auto it = entries_.find(label);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void WindowStateStore::put(const std::string& label, const WindowGeometry& geometry) {
  // Replaces any earlier geometry for the label, in memory only.
  entries_[label] = geometry;
}

}  // namespace tolvenar::host::gtk
