/*
 * Carries page commands from internal-origin pages to the host and carries their answers back.
 * kPageApiScript gives the main world an invoke function that numbers each call, keeps its resolve
 * and reject under that id, and sends the JSON as a DOM event. kBridgeScript runs in the isolated
 * world, posts that text to the script-message handler, and turns the handler's reply into a reply
 * event with the same id. On the host side, on_script_message checks the view's current URI and
 * parses the text with parse_bridge_message. It then passes the command to on_command with resolve
 * and reject callbacks that share one ReplySlot, which answers WebKit at most once.
 */
#include "host/gtk/bridge.h"

#include <glib.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>

#include "host/gtk/window.h"
#include "host/host.h"

namespace tolvenar::host::gtk {

// The early return keeps a second injection from replacing invoke. Each reply deletes its id from
// pending, so a reply for an unknown or already-answered id is dropped. The value arrives as JSON
// text and resolves to null when it does not parse. Arguments that JSON.stringify cannot handle
// reject at once, before anything is sent.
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

// Only the id is read here, to route the answer; the detail text goes to the handler unchanged. A
// successful value is stringified, so the page script parses it again. An error becomes its
// message, or the rejected value itself when it has no message. Where the handler is not visible,
// nothing is installed.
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
  // Parsing without exceptions (third argument false) turns malformed text into a discarded value,
  // which then fails is_object.
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  auto cmd = doc.find("cmd");
  if (cmd == doc.end() || !cmd->is_string()) return std::nullopt;
  BridgeMessage m;
  m.name = cmd->get<std::string>();
  auto args = doc.find("args");
  // Example: {"id":3,"cmd":"save"} gives the name "save" and the payload "{}", and the id is
  // ignored. Args of any JSON type are dumped compactly, and invalid UTF-8 is replaced rather than
  // thrown on.
  m.payload = args == doc.end()
                  ? std::string("{}")
                  : args->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return m;
}

bool is_page_uri(const std::string& uri) {
  g_autoptr(GUri) parsed = g_uri_parse(uri.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  // The scheme compares without regard to case and the host exactly. A URI with an explicit port
  // or with user info is refused even when the scheme and host match.
  bool ok = scheme && host && g_ascii_strcasecmp(scheme, kPageScheme) == 0 &&
            g_strcmp0(host, kPageHost) == 0 && g_uri_get_port(parsed) == -1 &&
            g_uri_get_userinfo(parsed) == nullptr;
  return ok;
}

std::string page_uri(const std::string& page) {
  std::string rest = page;
  while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
  return std::string(kPageOrigin) + "/" + rest;
}

// ------------------------------------------------------------------ command replies

namespace {

// WebKit defines no g_autoptr cleanup for the reply.
struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};

// One page command's answer: delivered once, on the main thread; a command dropped
// unanswered is rejected so the page's promise never hangs.
struct ReplySlot {
  MainQueue* queue = nullptr;
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  std::string name;
  // Set by the first answer. exchange tests and sets in one step, so resolve, reject and the
  // destructor racing on different threads still deliver only once.
  std::atomic<bool> answered{false};

  // Takes over the slot's references to `reply` and `context`.
  static void deliver(WebKitScriptMessageReply* reply, JSCContext* context, bool ok,
                      const std::string& text) {
    std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> held_reply(reply);
    g_autoptr(JSCContext) held_context = context;
    if (ok) {
      // A success reply carries the command's JSON text as a JS string, which the page script then
      // parses.
      g_autoptr(JSCValue) value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
    } else {
      webkit_script_message_reply_return_error_message(reply, text.c_str());
    }
  }

  void answer(bool ok, std::string text) {
    if (answered.exchange(true)) return;
    // Copying the pointers lets the posted task run without the slot, which may already be
    // destroyed by the time the main thread gets to it.
    auto* r = reply;
    auto* c = context;
    if (queue->on_main_thread()) {
      deliver(r, c, ok, text);
    } else {
      queue->post([r, c, ok, text = std::move(text)] { deliver(r, c, ok, text); });
    }
  }

  // Runs when the last copy of resolve or reject is dropped. If neither was called, the page's
  // promise is rejected with this text.
  ~ReplySlot() { answer(false, "command " + name + " was not answered"); }
};

}  // namespace

gboolean WindowSignals::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<Window*>(data);
  GtkHost* host = w->host;
  // The bridge only exists in internal-origin documents; the check of the document the
  // view shows now is a second line behind that.
  const char* current = webkit_web_view_get_uri(w->view);
  // Documents of other origins and non-string values are refused before any parsing.
  if (!current || !is_page_uri(current) || !jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "not allowed");
    return TRUE;
  }
  g_autofree char* raw = jsc_value_to_string(value);
  // A null string from JSC is parsed as empty text, which parse_bridge_message rejects.
  auto message = parse_bridge_message(raw ? raw : "");
  if (!message) {
    webkit_script_message_reply_return_error_message(reply, "malformed command");
    return TRUE;
  }
  // Shared so that resolve and reject, wherever on_command keeps them, reach the same slot. The
  // extra references on reply and context keep both alive after this handler returns, until
  // deliver releases them.
  auto slot = std::make_shared<ReplySlot>();
  slot->queue = &host->queue_;
  slot->reply = webkit_script_message_reply_ref(reply);
  slot->context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  slot->name = message->name;

  PageCommand command;
  command.window = w->label;
  command.name = message->name;
  command.payload = message->payload;
  command.resolve = [slot](const std::string& json) { slot->answer(true, json); };
  command.reject = [slot](const std::string& error) { slot->answer(false, error); };
  // A false return, or no on_command at all, rejects the command at once. A command that was taken
  // may be answered later from any thread.
  const bool handled = host->config_.on_command && host->config_.on_command(command);
  if (!handled) slot->answer(false, "command " + message->name + " not found");
  return TRUE;
}

}  // namespace tolvenar::host::gtk
