// The process entry: assembles the application and runs it.
//
// Nothing here has logic of its own beyond the assembly: the command handler, the six
// platform services in their order (single instance first, so a second launch goes no
// further), the setup hook and the window-event handler; the application context built on
// a thread with an 8 MiB stack; then the desktop host's event loop until the program quits.
#include <glib.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/embedded.h"
#include "config/serving.h"
#include "host/gtk/run.h"
#include "host/host.h"

namespace tolvenar {

namespace {

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

// The per-user configuration folder: the XDG config folder joined with the application
// identifier, or the working folder when it cannot be resolved.
std::filesystem::path config_folder() {
  const char* base = g_get_user_config_dir();
  if (!base || !*base) return ".";
  return std::filesystem::path(base) / std::string(APP_IDENTIFIER);
}

// ---------------------------------------------------------------------------------------
// Interim shell, until the application shell lands: its `setup_app`, `on_window_event`,
// `dispatch_command` and `on_second_instance` replace the four functions below.
host::Host* interim_host = nullptr;

host::MaybeError interim_setup(host::Host& app) {
  interim_host = &app;
  std::error_code ec;
  std::filesystem::create_directories(config_folder(), ec);
  host::WindowSettings main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Tolvenar";
  main.inner_size = host::LogicalSize{1360, 860};
  main.min_inner_size = host::LogicalSize{960, 600};
  main.centered = true;
  main.background = host::Rgba{9, 11, 15, 255};
  return app.create_window(main);
}

void interim_window_event(const std::string& label, host::WindowEvent& event) {
  // Without a tray there is no other way out: closing "main" ends the program.
  if (label == "main" && event.kind == host::WindowEventKind::Destroyed && interim_host) {
    interim_host->quit(0);
  }
}

bool interim_command(host::PageCommand&) { return false; }

void interim_second_instance(const std::vector<std::string>&, const std::string&) {
  if (!interim_host) return;
  interim_host->unminimize("main");
  interim_host->show("main");
  interim_host->focus("main");
}
// ---------------------------------------------------------------------------------------

struct ContextJob {
  std::optional<AppContext> result;
};

void* context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  run_context_builder(embedded_assets(), job->result);
  return nullptr;
}

// Builds the application context on a thread with an 8 MiB stack and waits for it.
AppContext build_context() {
  pthread_attr_t attr;
  ContextJob job;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 ||
      pthread_attr_setstacksize(&attr, CONTEXT_STACK_SIZE) != 0 ||
      pthread_create(&thread, &attr, &context_thread, &job) != 0) {
    stop("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.result) stop("failed to build the application context");
  return std::move(*job.result);
}

}  // namespace

[[noreturn]] void start_app(std::vector<std::string> args) {
  // 1. The builder and its command handler.
  host::AppConfig app;
  app.app_id = std::string(APP_IDENTIFIER);
  app.args = std::move(args);
  app.on_command = interim_command;
  // 2. The services, in order: single instance, window state, notifications, opener,
  //    start at login (launched with "--hidden"), hot keys. Notifications, opener and
  //    start at login take the host's defaults; no hot key is registered here.
  app.on_second_instance = interim_second_instance;
  app.config_dir = config_folder();
  app.on_hotkey = nullptr;
  // 3. The setup hook and the window-event handler.
  app.setup = interim_setup;
  app.on_window_event = interim_window_event;
  // 4. The application context.
  auto context = std::make_shared<const AppContext>(build_context());
  app.default_icon = context->default_window_icon;
  app.serve_asset = [context](const std::string& path) { return serve_embedded(*context, path); };
  // 5-7. Build the application and run its loop; run_app reports a failed start itself.
  std::exit(host::gtk::run_app(std::move(app)));
}

}  // namespace tolvenar

int main(int argc, char** argv) {
  tolvenar::start_app(std::vector<std::string>(argv, argv + argc));
}
