#include "main/store.h"

#include <array>

#include "net/json.h"

namespace tolvenar {
namespace {

constexpr std::array<std::string_view, 10> kKeys = {
    "livePatch",  "pbeBuild",     "lastPath",       "trayHintShown",    "notificationsOff",
    "overlayOff", "overlayRight", "overlayAllGame", "overlayHintShown", "companionOff"};

// Sets field `index` of the record from a JSON value: the three texts take a string or
// null (absent), the seven flags only true or false. False when the type is wrong.
bool read_field(Saved& saved, std::size_t index, const Json& value) {
  std::optional<std::string>* texts[] = {&saved.livePatch, &saved.pbeBuild, &saved.lastPath};
  bool* flags[] = {&saved.trayHintShown, &saved.notificationsOff, &saved.overlayOff,
                   &saved.overlayRight,  &saved.overlayAllGame,   &saved.overlayHintShown,
                   &saved.companionOff};
  if (index < 3) {
    if (value.is_null()) {
      texts[index]->reset();
    } else if (value.is_string()) {
      *texts[index] = value.get<std::string>();
    } else {
      return false;
    }
    return true;
  }
  if (!value.is_boolean()) return false;
  *flags[index - 3] = value.get<bool>();
  return true;
}

}  // namespace

std::optional<Saved> parse_saved(std::string_view bytes) {
  auto value = parse_strict_json(bytes, kKeys);
  if (!value) return std::nullopt;
  Saved saved;
  if (value->is_object()) {
    // Keys are compared byte for byte; any other key is skipped with its value.
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      auto it = value->find(std::string(kKeys[i]));
      if (it != value->end() && !read_field(saved, i, *it)) return std::nullopt;
    }
    return saved;
  }
  if (value->is_array()) {
    // The fields in declared order; a shorter array leaves the rest at their defaults.
    if (value->size() > kKeys.size()) return std::nullopt;
    for (std::size_t i = 0; i < value->size(); ++i) {
      if (!read_field(saved, i, (*value)[i])) return std::nullopt;
    }
    return saved;
  }
  return std::nullopt;
}

Saved load_saved(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return Saved{};
  return parse_saved(*bytes).value_or(Saved{});
}

std::optional<std::string> serialize_saved(const Saved& saved) {
  // ordered_json keeps the declared key order; its two-space dump is the file's layout.
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  auto text = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  doc[std::string(kKeys[0])] = text(saved.livePatch);
  doc[std::string(kKeys[1])] = text(saved.pbeBuild);
  doc[std::string(kKeys[2])] = text(saved.lastPath);
  doc[std::string(kKeys[3])] = saved.trayHintShown;
  doc[std::string(kKeys[4])] = saved.notificationsOff;
  doc[std::string(kKeys[5])] = saved.overlayOff;
  doc[std::string(kKeys[6])] = saved.overlayRight;
  doc[std::string(kKeys[7])] = saved.overlayAllGame;
  doc[std::string(kKeys[8])] = saved.overlayHintShown;
  doc[std::string(kKeys[9])] = saved.companionOff;
  try {
    return doc.dump(2);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // a string that is not valid UTF-8
  }
}

void set_companion_enabled(Store& store, bool enabled) {
  update_saved(store, [&](Saved& s) { s.companionOff = !enabled; });
}

void set_notifications_enabled(Store& store, bool enabled) {
  update_saved(store, [&](Saved& s) { s.notificationsOff = !enabled; });
}

void set_overlay_enabled(Store& store, bool enabled) {
  update_saved(store, [&](Saved& s) { s.overlayOff = !enabled; });
}

}  // namespace tolvenar
