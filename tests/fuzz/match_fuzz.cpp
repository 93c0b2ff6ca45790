// Bytes → JSON → the anonymous match record. A record always has its eight keys, and its
// text can be written out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/json.h"
#include "sharing/match_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto document =
      tolvenar::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!document) return 0;
  const auto record = tolvenar::sharing::build_match_record(*document);
  if (!record) return 0;
  if (!record->is_object() || record->size() != 8) __builtin_trap();
  if (!record->at("players").is_array() || !record->at("teams").is_array()) __builtin_trap();
  (void)tolvenar::to_pretty(*record);
  return 0;
}
