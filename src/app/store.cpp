#include "app/store.h"

#include <array>

#include "net/json.h"

namespace tolvenar {
namespace {

// Calls `visit(key, field)` for every row of the key table, in file order.
template <typename Visit>
void for_each_key(Visit&& visit) {
  std::apply([&](const auto&... row) { (visit(std::string_view(row.first), row.second), ...); },
             SAVED_KEYS);
}

const auto KEYS = std::apply(
    [](const auto&... row) { return std::array<std::string_view, sizeof...(row)>{row.first...}; },
    SAVED_KEYS);

// A text takes a string or null (absent); false when the type is wrong.
bool read_value(std::optional<std::string>& text, const Json& value) {
  if (value.is_null()) {
    text.reset();
  } else if (value.is_string()) {
    text = value.get<std::string>();
  } else {
    return false;
  }
  return true;
}

// A flag takes only true or false.
bool read_value(bool& flag, const Json& value) {
  if (!value.is_boolean()) return false;
  flag = value.get<bool>();
  return true;
}

nlohmann::ordered_json write_value(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json write_value(bool flag) { return flag; }

}  // namespace

std::optional<Saved> parse_saved(std::string_view bytes) {
  auto value = parse_strict_json(bytes, KEYS);
  if (!value) return std::nullopt;
  Saved saved;
  bool ok = true;
  if (value->is_object()) {
    // Keys are compared byte for byte; any other key is skipped with its value.
    for_each_key([&](std::string_view key, auto field) {
      auto it = value->find(std::string(key));
      if (ok && it != value->end()) ok = read_value(saved.*field, *it);
    });
    return ok ? std::optional(saved) : std::nullopt;
  }
  if (value->is_array()) {
    // The fields in declared order; a shorter array leaves the rest at their defaults.
    if (value->size() > KEYS.size()) return std::nullopt;
    std::size_t index = 0;
    for_each_key([&](std::string_view, auto field) {
      if (ok && index < value->size()) ok = read_value(saved.*field, (*value)[index]);
      ++index;
    });
    return ok ? std::optional(saved) : std::nullopt;
  }
  return std::nullopt;
}

Saved load_saved(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path, SETTINGS_FILE_LIMIT);
  if (!bytes) return Saved{};
  Saved saved = parse_saved(*bytes).value_or(Saved{});
  // A text no writer of this program would store (an older version's, or one put there by
  // hand) is dropped as the writers drop it, so the record always fits the file's bound.
  for_each_key([&](std::string_view, auto field) {
    if constexpr (std::is_same_v<std::remove_reference_t<decltype(saved.*field)>,
                                 std::optional<std::string>>) {
      if (auto& text = saved.*field; text && text->size() > REMEMBERED_TEXT_LIMIT) text.reset();
    }
  });
  return saved;
}

std::optional<std::string> serialize_saved(const Saved& saved) {
  // ordered_json keeps the declared key order; its two-space dump is the file's layout.
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for_each_key(
      [&](std::string_view key, auto field) { doc[std::string(key)] = write_value(saved.*field); });
  try {
    return doc.dump(2);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // a string that is not valid UTF-8
  }
}

void write_saved(const Store& store) {
  if (auto bytes = serialize_saved(store.saved)) write_settings_file(store.path, *bytes);
}

void set_companion_enabled(Store& store, bool enabled) {
  set_setting(store, &Saved::companionOff, !enabled);
}

void set_notifications_enabled(Store& store, bool enabled) {
  set_setting(store, &Saved::notificationsOff, !enabled);
}

void set_overlay_enabled(Store& store, bool enabled) {
  set_setting(store, &Saved::overlayOff, !enabled);
}

}  // namespace tolvenar
