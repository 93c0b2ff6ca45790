// Start-up of the application shell: the setup step, the main window and its page
// address, and the wiring of the shell's handlers into the host's application config.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "host/host.h"

namespace tolvenar {

// The per-user configuration folder: the XDG config folder joined with the application
// identifier, or "." when the former cannot be resolved. Not created here.
std::filesystem::path config_folder();

// Settings of the setup step that tests change; the program uses the defaults.
struct SetupOptions {
  // The configuration folder to use instead of `config_folder()`.
  std::optional<std::filesystem::path> folder;
  // Start the background threads (tests drive the loops themselves).
  bool start_threads = true;
};

// The setup step: loads the settings files into the managed states, creates window
// "main" on the loader page (hidden when an argument is exactly "--hidden"), builds the
// tray and starts the background threads. Returns the first window or tray error. A launch
// that only asks to quit (`quit_requested`) quits at once with 0 and sets up nothing.
Result<void> setup_app(const AppHandle& app, const std::vector<std::string>& args,
                       const SetupOptions& options = {});

// The main window's page: "index.html" with the form-urlencoded pairs "path" = lastPath
// and "patch" = livePatch, each only when present.
std::string main_page_url(const std::optional<std::string>& last_path,
                          const std::optional<std::string>& live_patch);

// The application/x-www-form-urlencoded byte serialiser of the URL standard.
std::string form_urlencode(std::string_view text);

// True unless the environment variable FLATPAK_ID is set (to any value, empty included).
bool autostart_supported();

// The settings of window "main" for the given page address.
host::WindowSettings main_window_settings(const AppHandle& app, const std::string& page,
                                          bool visible);

// True unless some argument is exactly "--hidden".
bool start_visible(const std::vector<std::string>& args);

// The argument of the desktop entry's "Quit" action: a launch with it quits the running
// instance as the tray's "Quit Tolvenar" does, and starts nothing when none runs.
inline constexpr std::string_view QUIT_ARGUMENT = "--quit";

// True when some argument is exactly `QUIT_ARGUMENT`.
bool quit_requested(const std::vector<std::string>& args);

// The single-instance hand-over: a second launch shows the main window, with the consent
// window, when it is open, brought in front of it again; or it quits the program when it
// asks to (`QUIT_ARGUMENT`). Every other argument is ignored.
void on_second_instance(const AppHandle& app, const std::vector<std::string>& args,
                        const std::string& cwd);

// The loader page names the site's origin in its "tolvenar-site" meta element; this puts
// `origin` there (the page's own value is the default site's).
std::string fill_site_origin(std::string page, std::string_view origin);

// Installs the shell's setup step and handlers (window events, page commands, second
// launch) on the config, and has the pages it serves name the configured site origin.
// Call after `config.args`, the icons and `config.serve_asset` are set: the
// setup step takes them from the config as it is at this call.
void install_app(host::AppConfig& config);

}  // namespace tolvenar
