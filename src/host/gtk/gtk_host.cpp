#include "host/gtk/gtk_host.h"

#include <gdk/gdkx.h>

#include <atomic>
#include <cmath>
#include <filesystem>

#include "config/identity.h"
#include "host/gtk/bridge.h"
#include "host/gtk/services.h"
#include "host/gtk/top_frame_filter.h"

namespace tolvenar::host::gtk {

namespace {
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;

int to_px(double logical) { return static_cast<int>(std::lround(logical)); }
}  // namespace

struct GtkHost::Window {
  GtkHost* host = nullptr;
  std::string label;
  GtkWidget* widget = nullptr;  // the GtkWindow (we hold a reference)
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  WindowSettings hooks;  // the hook functions of the settings
  bool resizable = true;
  bool ignore_cursor = false;
  bool maximized = false;
  bool fullscreen = false;
  bool iconified = false;
  std::optional<WindowGeometry> geometry;  // last normal geometry seen
  // The content filter that keeps other hosts' documents out of the top frame is in place:
  // navigations that may be a frame's own are then let through unasked.
  bool top_frame_filtered = false;
  GCancellable* pending = nullptr;  // the filter's compilation, until it is in place

  ~Window() {
    if (pending) {
      g_cancellable_cancel(pending);
      g_object_unref(pending);
    }
    if (ucm) g_object_unref(ucm);
    if (view) g_object_unref(view);
    if (widget) g_object_unref(widget);
  }
};

// ------------------------------------------------------------------ command replies

namespace {

// One page command's answer: delivered once, on the main thread; a command dropped
// unanswered is rejected so the page's promise never hangs.
struct ReplySlot {
  MainQueue* queue = nullptr;
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  std::string name;
  std::atomic<bool> answered{false};

  static void deliver(WebKitScriptMessageReply* reply, JSCContext* context, bool ok,
                      const std::string& text) {
    if (ok) {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, text.c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

  void answer(bool ok, std::string text) {
    if (answered.exchange(true)) return;
    auto* r = reply;
    auto* c = context;
    if (queue->on_main_thread()) {
      deliver(r, c, ok, text);
    } else {
      queue->post([r, c, ok, text = std::move(text)] { deliver(r, c, ok, text); });
    }
  }

  ~ReplySlot() { answer(false, "command " + name + " was not answered"); }
};

}  // namespace

// ------------------------------------------------------------------ signal handlers

struct WindowSignals {
  using Window = GtkHost::Window;

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    GtkHost* host = w->host;
    const std::string label = w->label;
    auto own = w->hooks.on_window_event;
    WindowEvent event{WindowEventKind::CloseRequested, false};
    if (host->config_.on_window_event) host->config_.on_window_event(label, event);
    // The application's handler may have destroyed the window.
    if (host->find(label) != w) return TRUE;
    if (own) own(event);
    return event.prevent_close ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->host->forget(w);
  }

  // Runs before GtkWindow's own handler, which ends the emission: the size comes from
  // the event, the position from the X server.
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->host->record_geometry(*w, event->width, event->height);
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    const auto state = event->new_window_state;
    w->maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    w->fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    w->iconified = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (w->geometry) {
      w->geometry->maximized = w->maximized;
      w->geometry->fullscreen = w->fullscreen;
    }
    return FALSE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
    auto hook = w->hooks.on_page_load;
    if (!hook) return;
    const char* uri = webkit_web_view_get_uri(view);
    hook(event == WEBKIT_LOAD_STARTED ? PageLoad::Started : PageLoad::Finished, uri ? uri : "");
  }

  // A top-frame document the content filter stopped before its request went out: the
  // navigation hook has the say (it cancels, and may hand the address on), and no error page
  // is shown, so the window stays on the page it shows.
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!g_error_matches(error, WEBKIT_POLICY_ERROR, kBlockedByContentFilter)) return FALSE;
    auto hook = w->hooks.on_navigation;
    if (hook && uri) hook(uri);
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* w = static_cast<Window*>(data);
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
    if (!hook || (w->top_frame_filtered && may_be_frame_load(action, request, url))) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    g_object_ref(decision);
    const bool allow = hook(url);
    if (allow) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    g_object_unref(decision);
    return TRUE;
  }

  // An http(s) load that no user action started and that a frame of the page may have
  // started as well as the page itself. Link clicks, form posts, history moves and reloads
  // are always the hook's to decide, and so is a redirect of the top frame's document: a
  // redirect's request says what it loads.
  static bool may_be_frame_load(WebKitNavigationAction* action, WebKitURIRequest* request,
                                const std::string& url) {
    if (webkit_navigation_action_is_user_gesture(action)) return false;
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_OTHER)
      return false;
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
    if (webkit_navigation_action_is_redirect(action)) {
      SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
      const char* dest =
          headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
      return dest && g_strcmp0(dest, "document") != 0;
    }
    return true;
  }

  // window.open and the like: never a new web view.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto* w = static_cast<Window*>(data);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    auto hook = w->hooks.on_new_window;
    if (hook) hook(uri ? uri : "");
    return nullptr;
  }

  // window.close() from the page: for the program's own pages it is a close request like
  // the user's, which the window-event handlers may still refuse. A site cannot close or
  // hide the window it is shown in.
  static void on_page_close(WebKitWebView* view, gpointer data) {
    auto* w = static_cast<Window*>(data);
    const char* uri = webkit_web_view_get_uri(view);
    if (uri && is_page_uri(uri)) gtk_window_close(GTK_WINDOW(w->widget));
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* w = static_cast<Window*>(data);
    GtkHost* host = w->host;
    // The bridge only exists in internal-origin documents; the check of the document the
    // view shows now is a second line behind that.
    const char* current = webkit_web_view_get_uri(w->view);
    if (!current || !is_page_uri(current) || !jsc_value_is_string(value)) {
      webkit_script_message_reply_return_error_message(reply, "not allowed");
      return TRUE;
    }
    char* raw = jsc_value_to_string(value);
    auto message = parse_bridge_message(raw ? raw : "");
    g_free(raw);
    if (!message) {
      webkit_script_message_reply_return_error_message(reply, "malformed command");
      return TRUE;
    }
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
    const bool handled = host->config_.on_command && host->config_.on_command(command);
    if (!handled) slot->answer(false, "command " + message->name + " not found");
    return TRUE;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* host = static_cast<GtkHost*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr;
    std::optional<AppConfig::Asset> asset;
    if (parsed && g_strcmp0(g_uri_get_host(parsed), kPageHost) == 0 &&
        g_uri_get_port(parsed) == -1 && host->config_.serve_asset) {
      std::string path = g_uri_get_path(parsed);
      if (path.empty()) path = "/";
      if (const char* query = g_uri_get_query(parsed)) path += std::string("?") + query;
      asset = host->config_.serve_asset(path);
    }
    if (parsed) g_uri_unref(parsed);
    if (!asset) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const auto size = asset->body.size();
    GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(asset->body.data(), size),
                                                               static_cast<gssize>(size), g_free);
    WebKitURISchemeResponse* response =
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
    g_object_unref(response);
    g_object_unref(stream);
  }
};

// ------------------------------------------------------------------ construction

GtkHost::GtkHost(AppConfig config)
    : config_(std::move(config)), services_(std::make_unique<Services>()) {
  window_state_.load(config_.config_dir.empty() ? std::filesystem::path(".") : config_.config_dir);
}

GtkHost::~GtkHost() {
  queue_.stop();
  while (!windows_.empty()) {
    GtkWidget* widget = windows_.begin()->second->widget;
    gtk_widget_destroy(widget);  // runs forget(), which erases the entry
  }
  if (context_) g_object_unref(context_);
}

MaybeError GtkHost::start_services() {
  if (config_.default_icon && !config_.default_icon->rgba.empty()) {
    const auto& icon = *config_.default_icon;
    if (icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
      GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
          bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
          static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
      gtk_window_set_default_icon(pixbuf);
      g_object_unref(pixbuf);
      g_bytes_unref(bytes);
    }
  }
  return services_->start(*this);
}

WebKitWebContext* GtkHost::context() {
  if (context_) return context_;
  const std::string id = config_.app_id.empty() ? std::string(APP_IDENTIFIER) : config_.app_id;
  const auto data = std::filesystem::path(g_get_user_data_dir()) / id / "webview";
  const auto cache = std::filesystem::path(g_get_user_cache_dir()) / id / "webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // A few windows on one site and the program's own pages: small caches serve them.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context_, kPageScheme, &WindowSignals::on_scheme_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  if (const auto& trusted = config_.trusted_certificate) {
    GError* error = nullptr;
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_file(trusted->pem_file.c_str(), &error);
    if (certificate) {
      webkit_web_context_allow_tls_certificate_for_host(context_, certificate,
                                                        trusted->host.c_str());
      g_object_unref(certificate);
    }
    g_clear_error(&error);
  }
  return context_;
}

// ------------------------------------------------------------------ windows

GtkHost::Window* GtkHost::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

bool GtkHost::label_known(const std::string& label) {
  std::lock_guard lock(labels_mutex_);
  return labels_.count(label) != 0;
}

GtkWindow* GtkHost::gtk_window_of(const std::string& label) {
  auto* w = find(label);
  return w ? GTK_WINDOW(w->widget) : nullptr;
}

WebKitWebView* GtkHost::web_view_of(const std::string& label) {
  auto* w = find(label);
  return w ? w->view : nullptr;
}

WebKitWebView* GtkHost::make_view(Window& w, const WindowSettings& s) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const char* const allow[] = {kPagePattern, nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(kPageApiScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  script = webkit_user_script_new_for_world(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                            kBridgeWorld, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
  if (!s.init_script.empty()) {
    script = webkit_user_script_new(s.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }
  g_signal_connect(ucm, "script-message-with-reply-received::tolvenar",
                   G_CALLBACK(&WindowSignals::on_script_message), &w);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kBridgeHandler,
                                                                         kBridgeWorld);

  // Views of one application share a web process: relate the new view to an existing one.
  WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second->view;
  GObject* object = related ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                    "user-content-manager", ucm, nullptr))
                            : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(),
                                                    "user-content-manager", ucm, nullptr));
  auto* view = WEBKIT_WEB_VIEW(object);
  g_object_ref_sink(view);
  w.view = view;
  w.ucm = ucm;  // our reference from _new

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Lets script requests for new windows reach the new-window hook instead of being
  // swallowed by the pop-up blocker; they are refused there.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // The pages are small cards and forms: drawn without GPU compositing, the shared web
  // process keeps far less memory, and transparent windows stay transparent.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  g_signal_connect(view, "load-changed", G_CALLBACK(&WindowSignals::on_load_changed), &w);
  g_signal_connect(view, "load-failed", G_CALLBACK(&WindowSignals::on_load_failed), &w);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&WindowSignals::on_decide_policy), &w);
  g_signal_connect(view, "create", G_CALLBACK(&WindowSignals::on_create), &w);
  g_signal_connect(view, "close", G_CALLBACK(&WindowSignals::on_page_close), &w);
  return view;
}

namespace {
void set_background(GtkWidget* widget, const std::string& colour) {
  GtkCssProvider* provider = gtk_css_provider_new();
  const std::string css = "window { background-color: " + colour + "; }";
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

std::string css_colour(const Rgba& c) {
  char text[64];
  g_snprintf(text, sizeof text, "rgba(%u,%u,%u,%.4f)", c.r, c.g, c.b, c.a / 255.0);
  return text;
}

bool on_some_monitor(const WindowGeometry& g) {
  GdkDisplay* display = gdk_display_get_default();
  const int n = gdk_display_get_n_monitors(display);
  GdkRectangle window{g.x, g.y, g.width, g.height};
  for (int i = 0; i < n; ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    if (gdk_rectangle_intersect(&window, &area, nullptr)) return true;
  }
  return false;
}

GdkMonitor* monitor_of(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkMonitor* monitor = nullptr;
  if (GdkWindow* window = gtk_widget_get_window(widget)) {
    monitor = gdk_display_get_monitor_at_window(display, window);
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  return monitor;
}

int scale_of(GtkWidget* widget) {
  GdkMonitor* monitor = monitor_of(widget);
  int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return scale > 0 ? scale : 1;
}

void apply_functions(GtkWidget* widget, const WindowSettings& s) {
  if (s.minimizable && s.maximizable && s.closable) return;
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return;
  int functions = GDK_FUNC_MOVE;
  if (s.resizable) functions |= GDK_FUNC_RESIZE;
  if (s.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (s.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (s.closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(window, static_cast<GdkWMFunction>(functions));
}

void realize_cb(GtkWidget* widget, gpointer data) {
  apply_functions(widget, *static_cast<const WindowSettings*>(data));
}

void apply_input_shape(GtkWidget* widget, bool ignore) {
  // The widget keeps the shape and sets it again whenever its window is realized.
  if (ignore) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(widget, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(widget, nullptr);
  }
}
}  // namespace

MaybeError GtkHost::create_window(const WindowSettings& settings) {
  if (on_main_thread()) return create_on_main(settings);
  MaybeError result = Error{"the main thread did not create the window in time"};
  queue_.run_and_wait([&] { result = create_on_main(settings); });
  return result;
}

MaybeError GtkHost::create_on_main(const WindowSettings& s) {
  if (s.label.empty()) return Error{"a window needs a label"};
  if (find(s.label)) return Error{"a window labelled \"" + s.label + "\" already exists"};
  if (quitting_) return Error{"the application is quitting"};
  const std::string uri = !s.page.empty()  ? page_uri(s.page)
                          : !s.url.empty() ? s.url
                                           : page_uri("index.html");

  auto owned = std::make_unique<Window>();
  Window& w = *owned;
  w.host = this;
  w.label = s.label;
  w.hooks.on_page_load = s.on_page_load;
  w.hooks.on_navigation = s.on_navigation;
  w.hooks.on_new_window = s.on_new_window;
  w.hooks.on_window_event = s.on_window_event;
  // Kept for the realize handler (window functions).
  w.hooks.resizable = s.resizable;
  w.hooks.minimizable = s.minimizable;
  w.hooks.maximizable = s.maximizable;
  w.hooks.closable = s.closable;
  w.resizable = s.resizable;

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref(widget);
  w.widget = widget;
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, s.title.c_str());

  if (s.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, rgba);
    }
    gtk_widget_set_app_paintable(widget, TRUE);
    set_background(widget, "transparent");
  } else if (s.background) {
    set_background(widget, css_colour(*s.background));
  }
  gtk_window_set_decorated(window, s.decorations);
  gtk_window_set_keep_above(window, s.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, s.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, s.skip_taskbar);
  gtk_window_set_accept_focus(window, s.focusable);
  gtk_window_set_focus_on_map(window, s.focused && s.focusable);
  gtk_window_set_resizable(window, s.resizable);
  gtk_window_set_deletable(window, s.closable);
  // Without client-side decorations (never used here) X11 windows carry no shadow of
  // their own; `shadow` therefore needs nothing on this platform.

  const int width = s.inner_size ? to_px(s.inner_size->width) : kDefaultWidth;
  const int height = s.inner_size ? to_px(s.inner_size->height) : kDefaultHeight;

  WebKitWebView* view = make_view(w, s);
  GtkWidget* view_widget = GTK_WIDGET(view);
  if (s.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (s.background) {
    const GdkRGBA colour{s.background->r / 255.0, s.background->g / 255.0, s.background->b / 255.0,
                         s.background->a / 255.0};
    webkit_web_view_set_background_color(view, &colour);
  }
  gtk_container_add(GTK_CONTAINER(widget), view_widget);
  gtk_widget_show(view_widget);

  int w_now = width, h_now = height;
  const auto saved = window_state_.find(s.label);
  if (saved) {
    w_now = saved->width;
    h_now = saved->height;
  }
  gtk_window_set_default_size(window, w_now, h_now);
  if (!s.resizable) {
    gtk_widget_set_size_request(view_widget, w_now, h_now);
  } else if (s.min_inner_size) {
    gtk_widget_set_size_request(view_widget, to_px(s.min_inner_size->width),
                                to_px(s.min_inner_size->height));
  }
  if (s.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (saved) {
    // The stored state wins over the placement of the settings.
    if (on_some_monitor(*saved)) {
      gtk_window_set_position(window, GTK_WIN_POS_NONE);
      gtk_window_move(window, saved->x, saved->y);
    }
    gtk_window_set_decorated(window, saved->decorated);
    if (saved->maximized) gtk_window_maximize(window);
    if (saved->fullscreen) gtk_window_fullscreen(window);
    w.geometry = *saved;
  }

  g_signal_connect(widget, "delete-event", G_CALLBACK(&WindowSignals::on_delete), &w);
  g_signal_connect(widget, "destroy", G_CALLBACK(&WindowSignals::on_destroy), &w);
  g_signal_connect(widget, "configure-event", G_CALLBACK(&WindowSignals::on_configure), &w);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(&WindowSignals::on_window_state), &w);
  g_signal_connect(widget, "realize", G_CALLBACK(realize_cb), &w.hooks);
  gtk_widget_realize(widget);

  windows_[s.label] = std::move(owned);
  {
    std::lock_guard lock(labels_mutex_);
    labels_.insert(s.label);
  }

  if (s.on_navigation && s.top_frame_hosts) {
    load_behind_filter(w, *s.top_frame_hosts, uri);
  } else {
    webkit_web_view_load_uri(view, uri.c_str());
  }
  if (s.visible) {
    if (s.focused && s.focusable) {
      gtk_window_present(window);
    } else {
      gtk_widget_show(widget);
    }
  }
  if (s.focused && s.focusable) gtk_widget_grab_focus(view_widget);
  return std::nullopt;
}

namespace {
struct FilterLoad {
  GCancellable* cancellable = nullptr;  // ours
  GtkHost::Window* window = nullptr;
  std::string uri;
};
}  // namespace

// The window's first page waits for the filter, so that nothing loads in it unfiltered. A
// filter that cannot be made leaves every navigation to the hook.
void GtkHost::load_behind_filter(Window& w, const std::vector<std::string>& hosts,
                                 const std::string& uri) {
  const std::string id = config_.app_id.empty() ? std::string(APP_IDENTIFIER) : config_.app_id;
  const auto folder = std::filesystem::path(g_get_user_cache_dir()) / id / "content-filters";
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
  const std::string rules = top_frame_filter_rules(hosts);
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  w.pending = g_cancellable_new();
  auto* load = new FilterLoad{G_CANCELLABLE(g_object_ref(w.pending)), &w, uri};
  webkit_user_content_filter_store_save(
      store, "top-frame", source, w.pending,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        std::unique_ptr<FilterLoad> load(static_cast<FilterLoad*>(data));
        GError* error = nullptr;
        WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(object), result, &error);
        g_clear_error(&error);
        const bool cancelled = g_cancellable_is_cancelled(load->cancellable);
        g_object_unref(load->cancellable);
        if (cancelled) {
          if (filter) webkit_user_content_filter_unref(filter);
          return;
        }
        Window& w = *load->window;
        g_clear_object(&w.pending);
        if (filter) {
          webkit_user_content_manager_add_filter(w.ucm, filter);
          webkit_user_content_filter_unref(filter);
          w.top_frame_filtered = true;
        }
        webkit_web_view_load_uri(w.view, load->uri.c_str());
      },
      load);
  g_bytes_unref(source);
  g_object_unref(store);
}

void GtkHost::record_geometry(Window& w, int width, int height) {
  if (!gtk_widget_get_mapped(w.widget)) return;
  WindowGeometry g = w.geometry.value_or(WindowGeometry{});
  if (!w.maximized && !w.fullscreen && !w.iconified) {
    gtk_window_get_position(GTK_WINDOW(w.widget), &g.x, &g.y);
    if (width <= 0 || height <= 0) gtk_window_get_size(GTK_WINDOW(w.widget), &width, &height);
    g.width = width;
    g.height = height;
  } else if (!w.geometry) {
    return;  // nothing normal seen yet
  }
  g.maximized = w.maximized;
  g.fullscreen = w.fullscreen;
  g.decorated = gtk_window_get_decorated(GTK_WINDOW(w.widget));
  w.geometry = g;
}

void GtkHost::forget(Window* w) {
  auto it = windows_.find(w->label);
  if (it == windows_.end() || it->second.get() != w) return;
  std::unique_ptr<Window> owned = std::move(it->second);
  windows_.erase(it);
  {
    std::lock_guard lock(labels_mutex_);
    labels_.erase(w->label);
  }
  if (w->geometry) {
    w->geometry->decorated = gtk_window_get_decorated(GTK_WINDOW(w->widget));
    window_state_.put(w->label, *w->geometry);
  }
  g_signal_handlers_disconnect_by_data(w->widget, w);
  g_signal_handlers_disconnect_by_data(w->widget, &w->hooks);
  g_signal_handlers_disconnect_by_data(w->view, w);
  g_signal_handlers_disconnect_by_data(w->ucm, w);
  webkit_user_content_manager_unregister_script_message_handler_in_world(w->ucm, kBridgeHandler,
                                                                         kBridgeWorld);
  const std::string label = w->label;
  auto own = w->hooks.on_window_event;
  WindowEvent event{WindowEventKind::Destroyed, false};
  if (config_.on_window_event) config_.on_window_event(label, event);
  if (own) own(event);
}

bool GtkHost::save_window_state() {
  for (auto& [label, w] : windows_) {
    record_geometry(*w);
    if (w->geometry) {
      w->geometry->decorated = gtk_window_get_decorated(GTK_WINDOW(w->widget));
      window_state_.put(label, *w->geometry);
    }
  }
  return window_state_.save();
}

bool GtkHost::window_exists(const std::string& label) {
  if (on_main_thread()) return find(label) != nullptr;
  return label_known(label);
}

bool GtkHost::with_window(const std::string& label, std::function<void(Window&)> op) {
  if (on_main_thread()) {
    Window* w = find(label);
    if (!w) return false;
    op(*w);
    return true;
  }
  if (!label_known(label)) return false;
  return queue_.post([this, label, op = std::move(op)] {
    if (Window* w = find(label)) op(*w);
  });
}

bool GtkHost::navigate(const std::string& label, const std::string& url) {
  return with_window(label, [url](Window& w) { webkit_web_view_load_uri(w.view, url.c_str()); });
}

bool GtkHost::evaluate_script(const std::string& label, const std::string& script) {
  return with_window(label, [script](Window& w) {
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

bool GtkHost::show(const std::string& label) {
  return with_window(label, [](Window& w) { gtk_widget_show(w.widget); });
}

bool GtkHost::hide(const std::string& label) {
  return with_window(label, [](Window& w) { gtk_widget_hide(w.widget); });
}

bool GtkHost::focus(const std::string& label) {
  return with_window(label, [](Window& w) {
    gtk_window_present(GTK_WINDOW(w.widget));
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
  });
}

bool GtkHost::unminimize(const std::string& label) {
  return with_window(label, [](Window& w) { gtk_window_deiconify(GTK_WINDOW(w.widget)); });
}

bool GtkHost::close(const std::string& label) {
  return with_window(label, [](Window& w) { gtk_window_close(GTK_WINDOW(w.widget)); });
}

bool GtkHost::destroy(const std::string& label) {
  if (!on_main_thread()) {
    // Gone for every thread from now on; the widget follows on the main thread.
    std::lock_guard lock(labels_mutex_);
    if (labels_.erase(label) == 0) return false;
  }
  if (on_main_thread()) {
    Window* w = find(label);
    if (!w) return false;
    gtk_widget_destroy(w->widget);
    return true;
  }
  return queue_.post([this, label] {
    if (Window* w = find(label)) gtk_widget_destroy(w->widget);
  });
}

bool GtkHost::set_ignore_cursor_events(const std::string& label, bool ignore) {
  return with_window(label, [ignore](Window& w) {
    w.ignore_cursor = ignore;
    apply_input_shape(w.widget, ignore);
  });
}

bool GtkHost::set_always_on_top(const std::string& label, bool on_top) {
  return with_window(
      label, [on_top](Window& w) { gtk_window_set_keep_above(GTK_WINDOW(w.widget), on_top); });
}

bool GtkHost::set_size(const std::string& label, PhysicalSize size) {
  return with_window(label, [size](Window& w) {
    const int scale = scale_of(w.widget);
    const int width = std::max(1, static_cast<int>(size.width / static_cast<unsigned>(scale)));
    const int height = std::max(1, static_cast<int>(size.height / static_cast<unsigned>(scale)));
    if (!w.resizable) gtk_widget_set_size_request(GTK_WIDGET(w.view), width, height);
    gtk_window_resize(GTK_WINDOW(w.widget), width, height);
  });
}

bool GtkHost::set_position(const std::string& label, PhysicalPosition position) {
  return with_window(label, [position](Window& w) {
    const int scale = scale_of(w.widget);
    gtk_window_move(GTK_WINDOW(w.widget), position.x / scale, position.y / scale);
  });
}

std::optional<Monitor> GtkHost::current_monitor(const std::string& label) {
  std::optional<Monitor> result;
  auto query = [&] {
    Window* w = find(label);
    if (!w) return;
    GdkMonitor* monitor = monitor_of(w->widget);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    Monitor m;
    m.position = {area.x * scale, area.y * scale};
    m.size = {static_cast<std::uint32_t>(std::max(0, area.width * scale)),
              static_cast<std::uint32_t>(std::max(0, area.height * scale))};
    m.scale = scale;
    result = m;
  };
  if (on_main_thread()) {
    query();
  } else if (label_known(label)) {
    queue_.run_and_wait(query, std::chrono::seconds(2));
  }
  return result;
}

// ------------------------------------------------------------------ tasks and quitting

bool GtkHost::post(std::function<void()> task) { return queue_.post(std::move(task)); }

void GtkHost::run_on_main(const std::function<void()>& task) { queue_.run_and_wait(task); }

bool GtkHost::on_main_thread() const { return queue_.on_main_thread(); }

void GtkHost::set_quit_handler(std::function<void(int)> handler) {
  quit_handler_ = std::move(handler);
}

void GtkHost::quit(int exit_code) {
  auto finish = [this, exit_code] {
    if (quitting_) return;
    quitting_ = true;
    save_window_state();
    services_->stop();
    queue_.stop();
    if (quit_handler_) quit_handler_(exit_code);
  };
  if (on_main_thread()) {
    finish();
  } else {
    queue_.post(finish);
  }
}

// ------------------------------------------------------------------ delegated services

MaybeError GtkHost::create_tray(TraySettings settings) {
  if (!on_main_thread()) {
    MaybeError result = Error{"the main thread did not create the tray in time"};
    queue_.run_and_wait([&] { result = services_->create_tray(*this, std::move(settings)); });
    return result;
  }
  return services_->create_tray(*this, std::move(settings));
}

std::optional<bool> GtkHost::tray_item_checked(const std::string& id) {
  return services_->tray_item_checked(id);
}

MaybeError GtkHost::set_tray_item_checked(const std::string& id, bool checked) {
  return services_->set_tray_item_checked(id, checked);
}

void GtkHost::notify(const std::string& title, const std::string& body) {
  services_->notify(title, body);
}

MaybeError GtkHost::register_hotkey(const std::string& accelerator) {
  MaybeError result = Error{"the main thread did not register the hot key in time"};
  queue_.run_and_wait([&] { result = services_->register_hotkey(*this, accelerator); });
  return result;
}

MaybeError GtkHost::unregister_hotkey(const std::string& accelerator) {
  MaybeError result = Error{"the main thread did not remove the hot key in time"};
  queue_.run_and_wait([&] { result = services_->unregister_hotkey(accelerator); });
  return result;
}

std::optional<bool> GtkHost::autostart_enabled(MaybeError* error) {
  return services_->autostart_enabled(error);
}

MaybeError GtkHost::enable_autostart() { return services_->enable_autostart(); }

MaybeError GtkHost::disable_autostart() { return services_->disable_autostart(); }

MaybeError GtkHost::open_url(const std::string& url) {
  MaybeError result = Error{"the main thread did not open the URL in time"};
  queue_.run_and_wait([&] { result = services_->open_url(url); });
  return result;
}

}  // namespace tolvenar::host::gtk
