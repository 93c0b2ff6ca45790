#include "app/sharing_state.h"

#include <array>

#include "net/files.h"
#include "net/json.h"

namespace tolvenar::sharing {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 3> KNOWN_KEYS = {"asked", "enabled", "sent"};

bool read_flag(const json& value, bool& out) {
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

bool read_sent(const json& value, std::vector<std::uint64_t>& out) {
  if (!value.is_array()) return false;
  std::vector<std::uint64_t> ids;
  for (const auto& element : value) {
    // Non-negative integers without fraction or exponent come out as unsigned.
    if (!element.is_number_unsigned()) return false;
    ids.push_back(element.get<std::uint64_t>());
  }
  out = std::move(ids);
  return true;
}

}  // namespace

std::optional<State> parse_share_state(std::string_view bytes) {
  // A byte-order mark, a NUL byte or a known key given twice makes the file malformed.
  auto value = parse_strict_json(bytes, KNOWN_KEYS);
  if (!value) return std::nullopt;
  State state;
  if (value->is_object()) {
    if (auto it = value->find("asked"); it != value->end() && !read_flag(*it, state.asked))
      return std::nullopt;
    if (auto it = value->find("enabled"); it != value->end() && !read_flag(*it, state.enabled))
      return std::nullopt;
    if (auto it = value->find("sent"); it != value->end() && !read_sent(*it, state.sent))
      return std::nullopt;
    return state;
  }
  if (value->is_array()) {
    if (value->size() > 3) return std::nullopt;
    if (value->size() > 0 && !read_flag((*value)[0], state.asked)) return std::nullopt;
    if (value->size() > 1 && !read_flag((*value)[1], state.enabled)) return std::nullopt;
    if (value->size() > 2 && !read_sent((*value)[2], state.sent)) return std::nullopt;
    return state;
  }
  return std::nullopt;
}

State load_share_state(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path, SETTINGS_FILE_LIMIT);
  if (!bytes) return State{};
  State state = parse_share_state(*bytes).value_or(State{});
  if (state.sent.size() > SENT_LIMIT)
    state.sent.erase(state.sent.begin(),
                     state.sent.end() - static_cast<std::ptrdiff_t>(SENT_LIMIT));
  return state;
}

std::optional<std::string> serialize_share_state(const State& state) {
  nlohmann::ordered_json record;
  record["asked"] = state.asked;
  record["enabled"] = state.enabled;
  record["sent"] = nlohmann::ordered_json::array();
  for (auto id : state.sent) record["sent"].push_back(id);
  try {
    return record.dump(2);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

void save_share_state(const Sharing& sharing) {
  // Written through a temporary file and a rename, so a crash never leaves half a record.
  // The program keeps at most SENT_LIMIT ids, loaded ones included, so the record is a few
  // kilobytes; one longer than SETTINGS_FILE_LIMIT would read as defaults at the next
  // start, and is not written.
  if (auto bytes = serialize_share_state(sharing.state)) write_settings_file(sharing.path, *bytes);
}

bool sharing_enabled(Sharing& sharing) {
  std::lock_guard lock(sharing.mutex);
  return sharing.state.enabled;
}

}  // namespace tolvenar::sharing
