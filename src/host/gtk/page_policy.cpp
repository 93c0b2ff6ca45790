// What a window's web view may load, and the embedded pages it is served.
#include <filesystem>
#include <memory>

#include "config/identity.h"
#include "host/gtk/bridge.h"
#include "host/gtk/top_frame_filter.h"
#include "host/gtk/window.h"

namespace tolvenar::host::gtk {

// ------------------------------------------------------------------ page loads and navigation

void WindowSignals::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  auto hook = w->hooks.on_page_load;
  if (!hook) return;
  const char* uri = webkit_web_view_get_uri(view);
  hook(event == WEBKIT_LOAD_STARTED ? PageLoad::Started : PageLoad::Finished, uri ? uri : "");
}

namespace {

// Whether a load failed because its server could not be reached: the name did not resolve,
// the connection was refused or timed out, or there is no route or network to it. A load
// that was cancelled, stopped by a policy or the content filter, or failed for what the
// server sent (a certificate, a protocol) is none of these.
bool server_unreachable(const GError* error) {
  if (error->domain == G_RESOLVER_ERROR) return true;
  if (error->domain != G_IO_ERROR) return false;
  switch (error->code) {
    case G_IO_ERROR_HOST_NOT_FOUND:
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_TIMED_OUT:
    case G_IO_ERROR_NOT_CONNECTED:
    case G_IO_ERROR_CONNECTION_CLOSED:
    case G_IO_ERROR_PROXY_FAILED:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A top-frame document the content filter stopped before its request went out: the
// navigation hook has the say (it cancels, and may hand the address on), and no error page
// is shown, so the window stays on the page it shows. A document whose server could not be
// reached is told to the page-load hook, which decides what the window shows in place of
// the engine's error page.
gboolean WindowSignals::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                       gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (server_unreachable(error)) {
    auto hook = w->hooks.on_page_load;  // kept while it runs, whatever it does to the window
    if (!hook) return FALSE;
    hook(PageLoad::Unreachable, uri ? uri : "");
    return TRUE;
  }
  if (!g_error_matches(error, WEBKIT_POLICY_ERROR, kBlockedByContentFilter)) return FALSE;
  auto hook = w->hooks.on_navigation;
  if (hook && uri) hook(uri);
  return TRUE;
}

namespace {

bool is_http_url(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// The answer to a document of the top frame, in a window that lets loads no user action
// started through unasked (they may be a frame's own) but has no content filter to keep
// other hosts' documents out of its top frame: the navigation hook decides on the answer's
// address, before anything of the document is shown or run. True when refused.
bool refuse_top_frame_answer(const WindowSettings& hooks, WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return false;
  const char* uri =
      webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(decision));
  const std::string url = uri ? uri : "";
  auto hook = hooks.on_navigation;  // kept while it runs, whatever it does to the window
  return is_http_url(url) && !hook(url);
}

}  // namespace

gboolean WindowSignals::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // Frames of the page load without asking the hook when the window names the hosts of its
  // top frame; the top frame is then kept to those hosts by the content filter, or, when
  // it could not be made, by a look at each top-frame document's answer.
  const bool frames_unasked = w->hooks.on_navigation && w->hooks.top_frame_hosts;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    if (!frames_unasked || w->top_frame_filtered) return FALSE;
    // Held while the hook runs, whatever the view does with the decision meanwhile.
    g_autoptr(WebKitPolicyDecision) held = WEBKIT_POLICY_DECISION(g_object_ref(decision));
    if (!refuse_top_frame_answer(w->hooks, WEBKIT_RESPONSE_POLICY_DECISION(held))) return FALSE;
    webkit_policy_decision_ignore(held);
    return TRUE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  const std::string url = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    auto hook = w->hooks.on_new_window;
    if (hook) hook(url);
    return TRUE;
  }
  auto hook = w->hooks.on_navigation;
  if (!hook || (frames_unasked && may_be_frame_load(action, request, url))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Held while the hook runs, whatever the view does with the decision meanwhile.
  g_autoptr(WebKitPolicyDecision) held = WEBKIT_POLICY_DECISION(g_object_ref(decision));
  const bool allow = hook(url);
  if (allow) {
    webkit_policy_decision_use(held);
  } else {
    webkit_policy_decision_ignore(held);
  }
  return TRUE;
}

// An http(s) load that no user action started and that a frame of the page may have
// started as well as the page itself. Link clicks, form posts, history moves and reloads
// are always the hook's to decide, and so is a redirect of the top frame's document: a
// redirect's request says what it loads.
bool WindowSignals::may_be_frame_load(WebKitNavigationAction* action, WebKitURIRequest* request,
                                      const std::string& url) {
  if (webkit_navigation_action_is_user_gesture(action)) return false;
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_OTHER)
    return false;
  if (!is_http_url(url)) return false;
  if (webkit_navigation_action_is_redirect(action)) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* dest = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
    return dest && g_strcmp0(dest, "document") != 0;
  }
  return true;
}

// window.open and the like: never a new web view.
GtkWidget* WindowSignals::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  auto hook = w->hooks.on_new_window;
  if (hook) hook(uri ? uri : "");
  return nullptr;
}

// window.close() from the page: for the program's own pages it is a close request like
// the user's, which the window-event handlers may still refuse. A site cannot close or
// hide the window it is shown in.
void WindowSignals::on_page_close(WebKitWebView* view, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && is_page_uri(uri)) gtk_window_close(GTK_WINDOW(w->widget));
}

namespace {
struct FilterLoad {
  GCancellable* cancellable = nullptr;  // ours; the callback lets it go
  GtkHost::Window* window = nullptr;
  std::string uri;
};
}  // namespace

// The window's first page waits for the filter, so that nothing loads in it unfiltered. A
// filter that cannot be made (a cache folder that cannot be written) leaves the top frame's
// documents to be put to the hook when their answers come.
void GtkHost::load_behind_filter(Window& w, const std::vector<std::string>& hosts,
                                 const std::string& uri) {
  const std::string id = config_.app_id.empty() ? std::string(APP_IDENTIFIER) : config_.app_id;
  const auto folder = std::filesystem::path(g_get_user_cache_dir()) / id / "content-filters";
  g_autoptr(WebKitUserContentFilterStore) store =
      webkit_user_content_filter_store_new(folder.c_str());
  const std::string rules = top_frame_filter_rules(hosts);
  g_autoptr(GBytes) source = g_bytes_new(rules.data(), rules.size());
  w.pending = g_cancellable_new();
  auto* load = new FilterLoad{G_CANCELLABLE(g_object_ref(w.pending)), &w, uri};
  webkit_user_content_filter_store_save(
      store, "top-frame", source, w.pending,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        std::unique_ptr<FilterLoad> load(static_cast<FilterLoad*>(data));
        g_autoptr(GCancellable) cancellable = load->cancellable;  // the load's reference
        g_autoptr(GError) error = nullptr;
        g_autoptr(WebKitUserContentFilter) filter = webkit_user_content_filter_store_save_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &error);
        if (g_cancellable_is_cancelled(cancellable)) return;
        Window& w = *load->window;
        g_clear_object(&w.pending);
        if (filter) {
          webkit_user_content_manager_add_filter(w.ucm, filter);
          w.top_frame_filtered = true;
        }
        webkit_web_view_load_uri(w.view, load->uri.c_str());
      },
      load);
}

// ------------------------------------------------------------------ embedded pages

void WindowSignals::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* host = static_cast<GtkHost*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  g_autoptr(GUri) parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr;
  std::optional<AppConfig::Asset> asset;
  if (parsed && g_strcmp0(g_uri_get_host(parsed), kPageHost) == 0 && g_uri_get_port(parsed) == -1 &&
      host->config_.serve_asset) {
    std::string path = g_uri_get_path(parsed);
    if (path.empty()) path.push_back('/');
    if (const char* query = g_uri_get_query(parsed)) path += std::string("?") + query;
    asset = host->config_.serve_asset(path);
  }
  if (!asset) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  const auto size = asset->body.size();
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(
      g_memdup2(asset->body.data(), size), static_cast<gssize>(size), g_free);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(asset->status), nullptr);
  if (!asset->content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!asset->content_security_policy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                asset->content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace tolvenar::host::gtk
