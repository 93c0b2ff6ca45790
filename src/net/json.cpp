#include "net/json.h"

#include <limits>
#include <vector>

namespace tolvenar {

namespace {

std::string dump(const Json& value, int indent) {
  // The replace handler turns bytes that are not valid UTF-8 into U+FFFD instead of
  // throwing; a number that is not finite is written as null by the serializer itself.
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Whether `event` opens an array or object below the allowed depth (`depth` counts the
// containers around it). The parser then leaves it out instead of building it.
bool too_deep(int depth, Json::parse_event_t event) {
  return (event == Json::parse_event_t::object_start ||
          event == Json::parse_event_t::array_start) &&
         static_cast<std::size_t>(depth) >= kMaxJsonDepth;
}

}  // namespace

std::string to_compact(const Json& value) { return dump(value, -1); }

std::string to_pretty(const Json& value) { return dump(value, 2); }

std::optional<Json> parse_json(std::string_view text) {
  // The parser takes a NUL byte for the end of the input, which would let "1\0junk"
  // through; valid JSON text never holds a raw NUL.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  bool deep = false;
  auto watch = [&deep](int depth, Json::parse_event_t event, Json&) {
    if (!too_deep(depth, event)) return true;
    deep = true;
    return false;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false,
                             /*ignore_comments=*/false);
    if (value.is_discarded() || deep) return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<Json> parse_strict_json(std::string_view text,
                                      std::span<const std::string_view> unique_keys) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;  // the parser would skip it
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> seen;  // unique keys met in the top-level object
  bool duplicate = false;
  bool deep = false;
  auto watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (too_deep(depth, event)) {
      deep = true;
      return false;
    }
    if (event == Json::parse_event_t::key && depth == 1) {
      const auto& key = parsed.get_ref<const std::string&>();
      for (std::string_view unique : unique_keys) {
        if (key != unique) continue;
        for (std::string_view earlier : seen) duplicate = duplicate || earlier == unique;
        seen.push_back(unique);
      }
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false,
                             /*ignore_comments=*/false);
    if (value.is_discarded() || duplicate || deep) return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

const Json* field(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(std::string(key));
  if (it == value.end()) return nullptr;
  return &*it;
}

std::optional<std::string> string_field(const Json& value, std::string_view key) {
  const Json* found = field(value, key);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::int64_t> int_field(const Json& value, std::string_view key) {
  const Json* found = field(value, key);
  if (found == nullptr) return std::nullopt;
  if (found->is_number_integer() && !found->is_number_unsigned()) {
    return found->get<std::int64_t>();
  }
  if (found->is_number_unsigned()) {
    auto n = found->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(n);
  }
  return std::nullopt;
}

std::optional<double> number_field(const Json& value, std::string_view key) {
  const Json* found = field(value, key);
  if (found == nullptr || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

std::optional<bool> bool_field(const Json& value, std::string_view key) {
  const Json* found = field(value, key);
  if (found == nullptr || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

}  // namespace tolvenar
