// JSON conventions shared by every module.
//
// Objects the program builds keep their keys in ascending byte order (nlohmann::json's
// default object is a std::map over std::string, whose comparison is byte-wise).
// Window-script payloads are compact, bodies and files are pretty-printed with two
// spaces, and a number that is not finite is written as null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvenar {

using Json = nlohmann::json;

// Compact text: no spaces, no line breaks. Strings that are not valid UTF-8 have the
// bad bytes replaced by U+FFFD instead of throwing.
std::string to_compact(const Json& value);

// Two-space pretty text, as sent to the site and stored in files.
std::string to_pretty(const Json& value);

// The most arrays and objects a document read by parse_json or parse_strict_json may hold
// one inside the other. Copying or writing a value recurses once per level, so a deeper
// document from outside could overflow the stack; it counts as no JSON.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Parses a whole document; none when the text is not exactly one JSON value
// (surrounding white space allowed) or nests deeper than kMaxJsonDepth. Never throws.
std::optional<Json> parse_json(std::string_view text);

// Reads a small document of the program's own strictly: exactly one JSON value, no
// byte-order mark, no NUL byte, and none of `unique_keys` given twice in the top-level
// object (the plain reader would keep the last of them). Never throws.
std::optional<Json> parse_strict_json(std::string_view text,
                                      std::span<const std::string_view> unique_keys);

// Field readers for documents from the client, the game and the site: a missing or
// mistyped field counts as absent. `value` may be any JSON value (non-objects give
// none). Integers accept JSON integers only (no fraction, no exponent) that fit.
const Json* field(const Json& value, std::string_view key);
std::optional<std::string> string_field(const Json& value, std::string_view key);
std::optional<std::int64_t> int_field(const Json& value, std::string_view key);
std::optional<double> number_field(const Json& value, std::string_view key);
std::optional<bool> bool_field(const Json& value, std::string_view key);

}  // namespace tolvenar
