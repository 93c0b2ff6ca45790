// Bytes → JSON → the champion rating table. Every rating read must be a finite number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/json.h"
#include "review/win_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto document =
      tolvenar::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!document) return 0;
  const tolvenar::review::TeamFit table = tolvenar::review::parse_team_fit(*document);
  for (const auto& [name, rating] : table) {
    if (!std::isfinite(rating)) __builtin_trap();
  }
  return 0;
}
