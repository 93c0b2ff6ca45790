// Lockfile text → the companion's and the sharing module's lockfile readers. What either
// accepts must satisfy its own rules.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/discovery.h"
#include "sharing/find_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto found = tolvenar::companion::parse_lockfile(text)) {
    // The password lies inside the text, and the text is valid UTF-8.
    if (text.find(found->password) == std::string_view::npos) __builtin_trap();
    if (!tolvenar::companion::is_valid_utf8(text)) __builtin_trap();
  }
  if (const auto found = tolvenar::sharing::parse_share_lockfile(text)) {
    if (found->password.empty() || found->password.find(':') != std::string::npos) {
      __builtin_trap();
    }
    if (!std::all_of(found->port.begin(), found->port.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      __builtin_trap();
    }
    const auto client = tolvenar::sharing::make_share_client(*found);
    if (client.base_url != "https://127.0.0.1:" + found->port) __builtin_trap();
  }
  return 0;
}
