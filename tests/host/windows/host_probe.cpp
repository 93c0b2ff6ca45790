// A tiny application on run_app for the host's process tests.
//
//   host_probe --app-id ID --config DIR [other arguments]
//
// Opens window "main" (about:blank, 500x400, centred, title "probe ID") and prints "ready"
// once its page has loaded; with "--no-window" it opens nothing and prints "ready" from the
// setup hook (no window, so nothing of the toolkit's touches the session bus). A later launch's
// arguments arrive as one line "second <cwd> <arg>..." (fields separated by tabs) and are acted on:
// "--move X Y W H" sets the main window's position and size in physical pixels, "--quit"
// quits in order. A launch with "--quit" goes, as the program's does, only to the running
// instance (and ends at once when there is none). With "--ask-display-at-exit" it asks the
// display for a reply once run_app has returned, as a library's exit handler may.
#include <gdk/gdk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/gtk/run.h"

namespace {

std::string option(const std::vector<std::string>& args, const std::string& name) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) return args[i + 1];
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tolvenar::host;
  std::vector<std::string> args(argv, argv + argc);
  static Host* app = nullptr;
  for (const auto& a : args) {
    if (a == "--quit") return tolvenar::host::gtk::hand_over_only(option(args, "--app-id"), args);
  }

  AppConfig config;
  config.app_id = option(args, "--app-id");
  config.config_dir = option(args, "--config");
  config.args = args;
  const std::string title = "probe " + config.app_id;
  const bool window = std::find(args.begin(), args.end(), "--no-window") == args.end();
  config.setup = [title, window](Host& host) -> tolvenar::Result<void> {
    app = &host;
    if (!window) {
      std::printf("ready\n");
      std::fflush(stdout);
      return {};
    }
    WindowSettings s;
    s.label = "main";
    s.url = "about:blank";
    s.title = title;
    s.inner_size = LogicalSize{500, 400};
    s.centered = true;
    s.on_page_load = [](PageLoad load, const std::string&) {
      if (load == PageLoad::Finished) {
        std::printf("ready\n");
        std::fflush(stdout);
      }
    };
    return host.create_window(s);
  };
  config.on_second_instance = [](const std::vector<std::string>& received, const std::string& cwd) {
    std::string line = "second\t" + cwd;
    for (const auto& a : received) line += "\t" + a;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    for (std::size_t i = 0; i < received.size(); ++i) {
      if (received[i] == "--move" && i + 4 < received.size()) {
        app->set_position("main", PhysicalPosition{std::atoi(received[i + 1].c_str()),
                                                   std::atoi(received[i + 2].c_str())});
        app->set_size("main",
                      PhysicalSize{static_cast<std::uint32_t>(std::atoi(received[i + 3].c_str())),
                                   static_cast<std::uint32_t>(std::atoi(received[i + 4].c_str()))});
      }
      if (received[i] == "--quit") app->quit(0);
    }
  };
  const bool ask_display =
      std::find(args.begin(), args.end(), "--ask-display-at-exit") != args.end();
  const int code = tolvenar::host::gtk::run_app(std::move(config));
  if (ask_display) gdk_display_sync(gdk_display_get_default());
  return code;
}
