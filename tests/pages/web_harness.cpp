/*
 * Runs embedded program pages in a real WebKitGTK window for tests. A single web context, built on
 * first use and kept for the whole process, serves the "tolvenar" scheme from the embedded assets
 * with their content policy. Each WebWindow puts a view on that context, with the prelude and the
 * main window's start script injected at document start. Tests read the page through eval, which
 * returns JSON text, while wait_for and wait_until turn the GLib main loop until an answer comes
 * or the bound runs out. SitePageTest points the program at a fresh fake site, opens pages against
 * it and checks for policy violations before tearing down.
 */
#include "web_harness.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "config/serving.h"
#include "host/gtk/view_leak_check.h"
#include "main/setup.h"
#include "main/site_script.h"
#include "net/http.h"

namespace tolvenar::pages {

// `delay | 0` truncates a delay to an integer so it can match an entry in __hold exactly. Under
// __fast a 250 ms timer waits Math.ceil(2.5) = 3 ms.
const char* const TEST_PRELUDE = R"JS((function () {
  var realSetTimeout = window.setTimeout.bind(window);
  window.__delays = [];
  window.setTimeout = function (fn, delay) {
    window.__delays.push(delay | 0);
    if (window.__hold && window.__hold.indexOf(delay | 0) >= 0) return 0;
    var rest = Array.prototype.slice.call(arguments, 2);
    var wait = window.__fast ? Math.ceil((delay || 0) / 100) : delay;
    return realSetTimeout.apply(null, [fn, wait].concat(rest));
  };
  Object.defineProperty(Navigator.prototype, "onLine", {
    configurable: true,
    get: function () { return window.__online !== false; }
  });
  var clipboard = {
    writeText: function (text) {
      if (window.__clipboardFails) return Promise.reject(new Error("denied"));
      window.__copied = text;
      return Promise.resolve();
    }
  };
  Object.defineProperty(Navigator.prototype, "clipboard", {
    configurable: true,
    get: function () { return clipboard; }
  });
})();
)JS";

// The violation listener is added in the capture phase at document start, before the page's own
// script runs, so violations from the page's first statements are recorded too.
const char* const PAGE_PROBES = R"JS((function () {
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", function (e) {
    window.__violations.push(e.violatedDirective + " " + e.blockedURI);
  }, true);
  window.__commands = [];
  window.__TOLVENAR__ = {
    invoke: function (name, args) {
      window.__commands.push([name, args]);
      return window.__commandFails ? Promise.reject(new Error("refused")) : Promise.resolve(null);
    }
  };
})();
)JS";

namespace {

// The static initializer builds the context once and never frees it. It is ephemeral, so nothing
// it stores outlives the process. Certificates allowed through trust stay on it for every later
// window.
WebKitWebContext* shared_context() {
  static WebKitWebContext* context = [] {
    WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(
        ctx, "tolvenar",
        [](WebKitURISchemeRequest* request, gpointer) {
          // A request with no path is served as "/".
          const char* path = webkit_uri_scheme_request_get_path(request);
          auto asset = serve_embedded(path ? path : "/");
          if (!asset) {
            // A missing asset finishes the request with a not-found error instead of a response.
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
          }
          // The site origin is read when the request arrives, so the ScopedSiteConfig in force at
          // load time decides what an HTML page sees.
          if (asset->content_type.starts_with("text/html"))
            asset->body = fill_site_origin(asset->body, site_origin());
          GBytes* bytes = g_bytes_new(asset->body.data(), asset->body.size());
          GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
          WebKitURISchemeResponse* response =
              webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->body.size()));
          // The reason phrase is "OK" whatever the asset's status is.
          webkit_uri_scheme_response_set_status(response, static_cast<guint>(asset->status), "OK");
          webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
          SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
          // An asset with an empty policy is sent with no Content-Security-Policy header.
          if (!asset->content_security_policy.empty())
            soup_message_headers_append(headers, "Content-Security-Policy",
                                        asset->content_security_policy.c_str());
          webkit_uri_scheme_response_set_http_headers(response, headers);
          webkit_uri_scheme_request_finish_with_response(request, response);
          g_object_unref(response);
          g_object_unref(stream);
          g_bytes_unref(bytes);
        },
        nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, "tolvenar");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tolvenar");
    return ctx;
  }();
  return context;
}

// One non-blocking pass of the default main context; it does nothing when no event is ready.
void iterate_once() { g_main_context_iteration(nullptr, FALSE); }

}  // namespace

bool display_available() {
  static const bool available = [] {
    const char* display = std::getenv("DISPLAY");
    // With DISPLAY unset or empty, gtk_init_check is never called. The answer is computed once and
    // kept.
    return display && *display && gtk_init_check(nullptr, nullptr);
  }();
  return available;
}

ScopedDarkPreference::ScopedDarkPreference(bool dark) {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) throw std::runtime_error("no GTK settings");
  gboolean was_dark = FALSE;
  // The current value is read before it is changed, so the destructor can put it back.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &was_dark, nullptr);
  was_dark_ = was_dark;
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

ScopedDarkPreference::~ScopedDarkPreference() {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               was_dark_ ? TRUE : FALSE, nullptr);
}

struct WebWindow::Parts {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

WebWindow::WebWindow(const std::string& domain, const std::string& prelude)
    : parts_(std::make_unique<Parts>()) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The prelude is injected before the site script, so its timer, clipboard and probe hooks are in
  // place before that script runs.
  for (const std::string& source : {prelude, main_window_script(domain)}) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  WebKitWebContext* context = shared_context();
  {
    // The leak guard covers only the view's construction.
    [[maybe_unused]] host::gtk::IgnoreLeaksOfViewConstruction ignore;
    parts_->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                "user-content-manager", content, nullptr));
  }
  g_object_unref(content);
  parts_->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(parts_->window), 800, 600);
  gtk_container_add(GTK_CONTAINER(parts_->window), GTK_WIDGET(parts_->view));
  gtk_widget_show_all(parts_->window);
}

WebWindow::~WebWindow() {
  gtk_widget_destroy(parts_->window);
  // Up to 50 main-loop passes let the work queued by the destroy run before the next window is
  // made.
  for (int i = 0; i < 50; ++i) iterate_once();
}

void WebWindow::trust(const fakes::FakeSite& site) {
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(site.cert_file().c_str(), &error);
  // ASSERT_TRUE returns from trust only, not from the test; the failure is still recorded.
  ASSERT_TRUE(certificate) << (error ? error->message : "");
  // The certificate is allowed for both spellings of the local host.
  for (const char* host : {"localhost", "127.0.0.1"})
    webkit_web_context_allow_tls_certificate_for_host(shared_context(), certificate, host);
  g_object_unref(certificate);
}

void WebWindow::load(const std::string& url) {
  webkit_web_view_load_uri(parts_->view, url.c_str());
}

bool WebWindow::resize(int width, int height) {
  gtk_window_resize(GTK_WINDOW(parts_->window), width, height);
  // For 1024 x 768 this is "[1024,768]", which is what JSON.stringify gives for the array.
  const std::string expected = "[" + std::to_string(width) + "," + std::to_string(height) + "]";
  return wait_for("[window.innerWidth, window.innerHeight]", expected) == expected;
}

std::string WebWindow::uri() const {
  const char* uri = webkit_web_view_get_uri(parts_->view);
  // Before any load the view has no URI, so this returns "".
  return uri ? uri : "";
}

std::string WebWindow::eval(const std::string& script) {
  // The answer may come after the wait below gave up (or when the view goes): the callback
  // then writes into its own share of the result, never into this frame.
  struct Result {
    bool done = false;
    std::string text;
  };
  auto result = std::make_shared<Result>();
  // With the script in parentheses, "1+1" gives "2" and "'a'" gives "\"a\"". A thrown error
  // becomes "error:" plus the error. An undefined value, which JSON.stringify passes through as
  // undefined, comes back as "undefined".
  const std::string wrapped = "(function () { try { return JSON.stringify((" + script +
                              ")); } catch (e) { return 'error:' + e; } })()";
  webkit_web_view_evaluate_javascript(
      parts_->view, wrapped.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        // The callback owns the heap copy of the shared pointer, and the unique_ptr deletes that
        // copy when the callback returns.
        const std::unique_ptr<std::shared_ptr<Result>> share(
            static_cast<std::shared_ptr<Result>*>(data));
        Result* out = share->get();
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error);
        // A failed evaluation, such as one whose view has gone, gives "error:" plus the message.
        if (!value) {
          out->text = std::string("error:") + (error ? error->message : "?");
          if (error) g_error_free(error);
        } else {
          if (jsc_value_is_undefined(value)) {
            out->text = "undefined";
          } else {
            char* text = jsc_value_to_string(value);
            out->text = text ? text : "";
            g_free(text);
          }
          g_object_unref(value);
        }
        out->done = true;
      },
      new std::shared_ptr<Result>(result));
  wait_until([&] { return result->done; });
  // When the bound passes with no answer, the late callback still writes only into its own share.
  return result->done ? result->text : "error:timeout";
}

std::string WebWindow::wait_for(const std::string& script, const std::string& expected,
                                std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::string last;
  while (std::chrono::steady_clock::now() < end) {
    // eval turns the main loop itself. Between tries, 20 more passes and a 10 ms sleep let the
    // page move on.
    last = eval(script);
    if (last == expected) return last;
    for (int i = 0; i < 20; ++i) iterate_once();
    g_usleep(10000);
  }
  // On time-out the last result is returned rather than an error, so callers compare it with
  // `expected`.
  return last;
}

bool WebWindow::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    // The 1 ms sleep happens only when no event was waiting, so a busy loop is not slowed.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

void SitePageTest::SetUp() {
  REQUIRE_DISPLAY();
  site = std::make_unique<fakes::FakeSite>();
  // The program sees the fake site's origin and certificate until this scope is reset.
  site_config_scope_.emplace(SiteConfig{site->origin(), site->cert_file()});
}

void SitePageTest::TearDown() {
  if (window) {
    // This is checked while the window is still alive, so the result reflects the page as it ends.
    EXPECT_EQ(window->eval("window.__violations"), "[]");
  }
  // The window goes first, then the site, then the configuration, so the page stops before the
  // site it uses and before the program points back at the previous site.
  window.reset();
  site.reset();
  site_config_scope_.reset();
}

void SitePageTest::open_page(const std::string& page, const std::string& entry) {
  window.reset();
  // Any window already open is dropped first. The prelude and probes are joined into one script
  // that runs before the site script, with "localhost" as the domain.
  window = std::make_unique<WebWindow>("localhost", std::string(TEST_PRELUDE) + PAGE_PROBES);
  window->trust(*site);
  window->load("tolvenar://app/" + page);
  // JSON.stringify of typeof gives "\"function\"" once the page is complete and `entry` is
  // defined. A failed ASSERT_EQ returns from open_page only.
  ASSERT_EQ(window->wait_for("document.readyState === 'complete' && typeof window." + entry,
                             "\"function\""),
            "\"function\"");
}

}  // namespace tolvenar::pages
