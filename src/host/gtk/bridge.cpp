#include "host/gtk/bridge.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "host/host.h"

namespace tolvenar::host::gtk {

const char* const kPageApiScript = R"JS((() => {
  if (window.__TOLVENAR__) return;
  const pending = new Map();
  let next = 1;
  document.addEventListener('tolvenar:reply', (event) => {
    if (typeof event.detail !== 'string') return;
    let m;
    try { m = JSON.parse(event.detail); } catch (_) { return; }
    const p = m && pending.get(m.id);
    if (!p) return;
    pending.delete(m.id);
    if (m.ok) {
      let value = null;
      try { value = JSON.parse(m.value); } catch (_) {}
      p.resolve(value);
    } else {
      p.reject(new Error(String(m.error)));
    }
  });
  const invoke = (name, args) => new Promise((resolve, reject) => {
    const id = next++;
    let detail;
    try {
      detail = JSON.stringify({id, cmd: String(name), args: args === undefined ? {} : args});
    } catch (err) {
      reject(err);
      return;
    }
    pending.set(id, {resolve, reject});
    document.dispatchEvent(new CustomEvent('tolvenar:invoke', {detail}));
  });
  Object.defineProperty(window, '__TOLVENAR__', {
    value: Object.freeze({invoke}), writable: false, configurable: false, enumerable: false});
})();)JS";

const char* const kBridgeScript = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.tolvenar;
  if (!handler) return;
  const answer = (m) =>
    document.dispatchEvent(new CustomEvent('tolvenar:reply', {detail: JSON.stringify(m)}));
  document.addEventListener('tolvenar:invoke', (event) => {
    const detail = event.detail;
    if (typeof detail !== 'string') return;
    let id;
    try { id = JSON.parse(detail).id; } catch (_) { return; }
    handler.postMessage(detail).then(
      (value) => answer({id, ok: true, value: String(value)}),
      (err) => answer({id, ok: false,
                       error: String(err && err.message !== undefined ? err.message : err)}));
  });
})();)JS";

std::optional<BridgeMessage> parse_bridge_message(const std::string& text) {
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto cmd = doc.find("cmd");
  if (cmd == doc.end() || !cmd->is_string()) return std::nullopt;
  BridgeMessage m;
  m.name = cmd->get<std::string>();
  auto args = doc.find("args");
  m.payload = args == doc.end()
                  ? std::string("{}")
                  : args->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return m;
}

bool is_page_uri(const std::string& uri) {
  GUri* parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  bool ok = scheme && host && g_ascii_strcasecmp(scheme, kPageScheme) == 0 &&
            g_strcmp0(host, kPageHost) == 0 && g_uri_get_port(parsed) == -1 &&
            g_uri_get_userinfo(parsed) == nullptr;
  g_uri_unref(parsed);
  return ok;
}

std::string page_uri(const std::string& page) {
  std::string rest = page;
  while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
  return std::string(kPageOrigin) + "/" + rest;
}

}  // namespace tolvenar::host::gtk
