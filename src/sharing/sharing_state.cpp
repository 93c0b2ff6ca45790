#include "sharing/sharing_state.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "main/store.h"

namespace tolvenar::sharing {

namespace {

using nlohmann::json;

const std::set<std::string, std::less<>> KNOWN_KEYS = {"asked", "enabled", "sent"};

// Parses one JSON value and reports whether a known key occurs twice in the top-level
// object (the reader itself would keep the last one). A leading byte-order mark is refused
// (the reader would skip it).
std::optional<json> parse_with_duplicates(std::string_view bytes, bool& duplicate) {
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
      static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF)
    return std::nullopt;
  // The reader takes a NUL byte for the end of the input, which would let "{}\0junk"
  // through; valid JSON text never holds a raw NUL.
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::set<std::string>> open;  // keys seen, one set per open object
  duplicate = false;
  auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      open.emplace_back();
    } else if (event == json::parse_event_t::object_end) {
      if (!open.empty()) open.pop_back();
    } else if (event == json::parse_event_t::key && depth == 1 && !open.empty()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (!open.back().insert(key).second && KNOWN_KEYS.contains(key)) duplicate = true;
    }
    return true;
  };
  json value = json::parse(bytes.begin(), bytes.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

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
  bool duplicate = false;
  auto value = parse_with_duplicates(bytes, duplicate);
  if (!value) return std::nullopt;
  State state;
  if (value->is_object()) {
    if (duplicate) return std::nullopt;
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
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return State{};
  std::ifstream file(path, std::ios::binary);
  if (!file) return State{};
  std::string bytes;
  try {
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return State{};
  }
  if (file.bad()) return State{};
  return parse_share_state(bytes).value_or(State{});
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
  if (auto bytes = serialize_share_state(sharing.state))
    write_file_atomically(sharing.path, *bytes);
}

bool sharing_enabled(Sharing& sharing) {
  std::lock_guard lock(sharing.mutex);
  return sharing.state.enabled;
}

}  // namespace tolvenar::sharing
