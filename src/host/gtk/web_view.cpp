#include <cstdio>
#include <filesystem>

#include "config/identity.h"
#include "host/gtk/bridge.h"
#include "host/gtk/view_leak_check.h"
#include "host/gtk/window.h"

namespace tolvenar::host::gtk {

WebKitWebContext* GtkHost::context() {
  if (context_) return context_;
  const std::string id = config_.app_id.empty() ? std::string(APP_IDENTIFIER) : config_.app_id;
  const auto data = std::filesystem::path(g_get_user_data_dir()) / id / "webview";
  const auto cache = std::filesystem::path(g_get_user_cache_dir()) / id / "webview";
  g_autoptr(WebKitWebsiteDataManager) manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  webkit_web_context_register_uri_scheme(context_, kPageScheme, &WindowSignals::on_scheme_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  if (const auto& trusted = config_.trusted_certificate) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GTlsCertificate) certificate =
        g_tls_certificate_new_from_file(trusted->pem_file.c_str(), &error);
    if (certificate) {
      webkit_web_context_allow_tls_certificate_for_host(context_, certificate,
                                                        trusted->host.c_str());
    }
  }
  return context_;
}

WebKitWebView* GtkHost::make_view(Window& w, const WindowSettings& s) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const char* const allow[] = {kPagePattern, nullptr};
  g_autoptr(WebKitUserScript) page_api =
      webkit_user_script_new(kPageApiScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, page_api);
  g_autoptr(WebKitUserScript) bridge = webkit_user_script_new_for_world(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, bridge);
  if (!s.init_script.empty()) {
    g_autoptr(WebKitUserScript) init =
        webkit_user_script_new(s.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, init);
  }
  g_signal_connect(ucm, "script-message-with-reply-received::tolvenar",
                   G_CALLBACK(&WindowSignals::on_script_message), &w);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBridgeHandler,
                                                                         kBridgeWorld);

  // The pages are cards and forms: drawn without GPU compositing, the web process keeps far
  // less memory (no GL context, no layer backing stores). The policy is given when the view
  // is made, the same for every view: changing it on a view that exists, while the views
  // share a web process, crashes that process.
  // Script requests for new windows reach the new-window hook instead of being swallowed by
  // the pop-up blocker; they are refused there.
  g_autoptr(WebKitSettings) settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
      "javascript-can-open-windows-automatically", TRUE, "enable-developer-extras", FALSE, nullptr);

  // Views of one application share a web process: relate the new view to an existing one.
  WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second->view;
  WebKitWebContext* web_context = related ? nullptr : context();
  GObject* object = nullptr;
  {
    [[maybe_unused]] IgnoreLeaksOfViewConstruction ignore;
    object =
        related
            ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                    "user-content-manager", ucm, "settings", settings, nullptr))
            : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                    "user-content-manager", ucm, "settings", settings, nullptr));
  }
  auto* view = WEBKIT_WEB_VIEW(object);
  g_object_ref_sink(view);
  w.view = view;
  w.ucm = ucm;  // our reference from _new

  g_signal_connect(view, "load-changed", G_CALLBACK(&WindowSignals::on_load_changed), &w);
  g_signal_connect(view, "load-failed", G_CALLBACK(&WindowSignals::on_load_failed), &w);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&WindowSignals::on_decide_policy), &w);
  g_signal_connect(view, "create", G_CALLBACK(&WindowSignals::on_create), &w);
  g_signal_connect(view, "close", G_CALLBACK(&WindowSignals::on_page_close), &w);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(&WindowSignals::on_web_process_terminated), &w);
  return view;
}

// A page whose web process has gone is dead: no script runs and nothing is drawn again. The
// end is said on the error output, where its cause can be found afterwards, and unless the
// program ended the process itself, or is ending, the window loads its page again (in a new
// process) as the schedule says, shown or hidden as it is: a page loaded is neither shown,
// raised nor focused. The windows' page-load hooks then put back what the page showed.
void WindowSignals::on_web_process_terminated(WebKitWebView*,
                                              WebKitWebProcessTerminationReason reason,
                                              gpointer data) {
  auto* w = static_cast<Window*>(data);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit"
                                                                         : "ended by the program";
  std::fprintf(stderr, "the web process of window \"%s\" ended: %s\n", w->label.c_str(), why);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || w->host->quitting_ || w->reload_source)
    return;
  const auto wait = w->reloads.ended(ReloadSchedule::Clock::now());
  w->reload_source = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(wait.count()),
                                        &WindowSignals::load_again, w, nullptr);
}

// The page the window showed: the one of its history it is at, or, when it has none yet (the
// first load had not got that far), the address it was loading. A window whose first load
// still waits for its content filter gets that load when the filter is in place.
gboolean WindowSignals::load_again(gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->reload_source = 0;
  if (w->host->quitting_ || w->pending) return G_SOURCE_REMOVE;
  if (webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(w->view))) {
    webkit_web_view_reload(w->view);
  } else if (const char* uri = webkit_web_view_get_uri(w->view); uri && *uri) {
    webkit_web_view_load_uri(w->view, uri);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace tolvenar::host::gtk
