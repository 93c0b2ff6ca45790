// Process-query output → the companion's and the sharing module's command-line readers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/discovery.h"
#include "sharing/find_client.h"

namespace {

// Only ASCII letters, digits, underscore and hyphen pass; any other byte in a value from the
// sharing scanner traps.
bool is_value_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The empty prefix is tried as well, so both readers also face a key with no name.
  for (std::string_view prefix : {"--app-port=", "--remoting-auth-token=", ""}) {
    if (const auto value = tolvenar::companion::find_argument_value(text, prefix)) {
      // A value longer than the whole input could not have been read from it.
      if (value->size() > text.size()) __builtin_trap();
    }
    if (const auto value = tolvenar::sharing::scan_argument_value(text, prefix)) {
      // The sharing scanner must never report an empty value as found.
      if (value->empty()) __builtin_trap();
      for (char c : *value) {
        if (!is_value_char(c)) __builtin_trap();
      }
    }
  }
  (void)tolvenar::companion::parse_query_output(text);
  if (const auto found = tolvenar::sharing::parse_share_query_output(text)) {
    // A share query result counts only with both a port and a password.
    if (found->port.empty() || found->password.empty()) __builtin_trap();
  }
  (void)tolvenar::companion::trim_white_space(text);
  return 0;
}
