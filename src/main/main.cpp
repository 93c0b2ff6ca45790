// The process entry: assembles the application and runs it.
//
// Nothing here has logic of its own beyond the assembly: the command handler, the six
// platform services in their order (single instance first, so a second launch goes no
// further), the setup hook and the window-event handler; the application context built on
// a thread with an 8 MiB stack; then the desktop host's event loop until the program quits.
// A launch that only asks to quit goes no further than handing that to the running instance.
#include <glib.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "config/app_context.h"
#include "config/embedded.h"
#include "config/serving.h"
#include "host/gtk/run.h"
#include "host/host.h"
#include "main/setup.h"
#ifdef TOLVENAR_TEST_HOOKS
#include "net/http.h"
#endif

namespace tolvenar {

namespace {

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

struct ContextJob {
  std::optional<AppContext> result;
};

void* context_thread(void* data) {
  pthread_setname_np(pthread_self(), "build-context");  // what this thread is for
  auto* job = static_cast<ContextJob*>(data);
  run_context_builder(embedded_assets(), job->result);
  return nullptr;
}

// Builds the application context on a thread with an 8 MiB stack and waits for it.
AppContext build_context() {
  pthread_attr_t attr;
  ContextJob job;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, CONTEXT_STACK_SIZE) != 0 ||
      pthread_create(&thread, &attr, &context_thread, &job) != 0) {
    stop("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.result) stop("failed to build the application context");
  return std::move(*job.result);
}

#ifdef TOLVENAR_TEST_HOOKS
// Only in the build the end-to-end tests run (tolvenar-e2e), never in the program: a local
// site in place of the real one, and the certificate to trust for it in requests and in the
// web views. Read before anything uses the site's origin.
std::optional<host::AppConfig::TrustedCertificate> use_test_site() {
  const char* origin = std::getenv("TOLVENAR_TEST_SITE_ORIGIN");
  const char* pem_file = std::getenv("TOLVENAR_TEST_SITE_CA");
  if (!origin || !*origin) return std::nullopt;
  set_site_config({origin, pem_file ? pem_file : ""});
  g_autoptr(GUri) uri = g_uri_parse(origin, G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  std::optional<host::AppConfig::TrustedCertificate> trusted;
  if (pem_file && *pem_file && g_uri_get_host(uri))
    trusted = host::AppConfig::TrustedCertificate{g_uri_get_host(uri), pem_file};
  return trusted;
}

// Also only in that build: the least time a request waits for its answer, in milliseconds.
// The tests' fake services may answer later than the agents' own limits on a busy machine.
void use_test_timeout() {
  const char* least = std::getenv("TOLVENAR_TEST_LEAST_TIMEOUT_MS");
  if (least && *least) set_least_timeout(std::chrono::milliseconds(std::atoll(least)));
}
#endif

}  // namespace

[[noreturn]] void start_app(std::vector<std::string> args) {
  // The desktop entry's "Quit" action starts nothing: it asks the running instance, if
  // there is one, to quit, and ends (0 also when none runs).
  if (quit_requested(args)) {
    const int code = host::gtk::hand_over_only(std::string(APP_IDENTIFIER), args);
    std::fflush(nullptr);
    std::_Exit(code);
  }
  // 1. The builder and its command handler.
  host::AppConfig app;
#ifdef TOLVENAR_TEST_HOOKS
  app.trusted_certificate = use_test_site();
  use_test_timeout();
#endif
  app.app_id = std::string(APP_IDENTIFIER);
  app.args = std::move(args);
  // 2. The services, in order: single instance, window state, notifications, opener,
  //    start at login (launched with "--hidden"), hot keys. Notifications, opener and
  //    start at login take the host's defaults; no hot key is registered here.
  app.config_dir = config_folder();
  for (auto label : {MAIN_WINDOW, COMPANION_WINDOW, OVERLAY_WINDOW, SHARE_WINDOW})
    app.window_labels.emplace_back(label);
  app.on_hotkey = nullptr;
  // 4. The application context.
  auto context = std::make_shared<const AppContext>(build_context());
  app.default_icon = context->default_window_icon;
  app.larger_icons = context->larger_window_icons;
  app.serve_asset = [context](const std::string& path) { return serve_embedded(*context, path); };
  // The shell's command handler, second-launch handler, setup hook and window-event handler.
  install_app(app);
  // 5-7. Build the application and run its loop; run_app reports a failed start itself.
  const int code = host::gtk::run_app(std::move(app));
  // The background threads are never joined and may still be in a cycle: end the process
  // without running static destructors under their feet. Everything the program keeps was
  // written when it happened (settings) or when the loop ended (window state).
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace tolvenar

int main(int argc, char** argv) {
  tolvenar::start_app(std::vector<std::string>(argv, argv + argc));
}
