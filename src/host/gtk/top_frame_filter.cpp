/*
 * Builds the WebKit content-blocker JSON for the top-frame filter. The first rule blocks every
 * http or https document in the top frame, and each accepted host then adds an
 * ignore-previous-rules rule, so a document of a listed host on any port gets through.
 */
#include "host/gtk/top_frame_filter.h"

#include <nlohmann/json.hpp>

namespace tolvenar::host::gtk {

namespace {

// Accepts only lower-case letters, digits, dots and hyphens, and rejects an empty host. This keeps
// every regex metacharacter except the dot out of the pattern, and the dot is escaped below. An
// upper-case host is dropped, so its documents stay blocked.
bool plain_host(const std::string& host) {
  if (host.empty()) return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

nlohmann::json top_frame_documents(const std::string& url_filter) {
  return {
      {"url-filter", url_filter}, {"resource-type", {"document"}}, {"load-context", {"top-frame"}}};
}

}  // namespace

std::string top_frame_filter_rules(const std::vector<std::string>& hosts) {
  auto rules = nlohmann::json::array();
  rules.push_back(
      {{"trigger", top_frame_documents("^https?://")}, {"action", {{"type", "block"}}}});
  for (const auto& host : hosts) {
    if (!plain_host(host)) continue;
    std::string pattern = "^https?://";
    // Escapes each dot, so "a.b" gives "^https?://a\.b(:[0-9]+)?/".
    for (char c : host) pattern += c == '.' ? std::string("\\.") : std::string(1, c);
    // The serialised URL always has "/" or a port right after its host.
    pattern += "(:[0-9]+)?/";
    rules.push_back({{"trigger", top_frame_documents(pattern)},
                     {"action", {{"type", "ignore-previous-rules"}}}});
  }
  return rules.dump();
}

}  // namespace tolvenar::host::gtk
