// The page command bridge.
//
// Pages of the internal origin call `window.__TOLVENAR__.invoke(name, args)`, which returns
// a Promise. That main-world function only dispatches a DOM event on `document` whose
// detail is a JSON string; a bridge script in an isolated world (injected only into the top
// frame of internal-origin documents) picks the event up and posts it to a script-message
// handler registered in that world alone. Neither the handler nor the bridge is visible to
// the page's own world, to other origins or to frames. The answer comes back as the
// handler's reply and reaches the page as a second DOM event.
#pragma once

#include <optional>
#include <string>

namespace tolvenar::host::gtk {

// Name of the isolated world and of the script-message handler in it.
inline constexpr const char* kBridgeWorld = "tolvenar";
inline constexpr const char* kBridgeHandler = "tolvenar";
// The user-script URL pattern that limits both scripts to the internal origin.
inline constexpr const char* kPagePattern = "tolvenar://app/*";

// Main-world script: defines window.__TOLVENAR__.
extern const char* const kPageApiScript;
// Isolated-world script: forwards invoke events to the handler and answers back.
extern const char* const kBridgeScript;

struct BridgeMessage {
  std::string name;
  std::string payload;  // JSON text of the arguments ("{}" when absent)
};
// Reads a message as the bridge posts it; none when it is not one.
std::optional<BridgeMessage> parse_bridge_message(const std::string& text);

// True when `uri` is a document of the internal origin.
bool is_page_uri(const std::string& uri);
// "tolvenar://app/" followed by the relative page path ("index.html?x=1").
std::string page_uri(const std::string& page);

}  // namespace tolvenar::host::gtk
