#include "main/setup.h"

#include <glib.h>

#include <cstdlib>

#include "companion/companion_loop.h"
#include "companion/companion_window.h"
#include "config/identity.h"
#include "main/close_to_tray.h"
#include "main/dispatch.h"
#include "main/navigation.h"
#include "main/patch_watch.h"
#include "main/site_script.h"
#include "main/threads.h"
#include "main/tray.h"
#include "net/files.h"
#include "net/http.h"
#include "overlay/overlay_loop.h"
#include "overlay/overlay_window.h"
#include "sharing/consent.h"
#include "sharing/sharing_loop.h"

namespace tolvenar {

namespace {

// Resolves the configuration folder (or uses the given one) and creates it private to the
// user; a failure to create is ignored: later reads give defaults and writes fail silently.
// Temporary files that a killed run left behind are removed (nothing writes there yet).
std::filesystem::path prepare_folder(const SetupOptions& options) {
  std::filesystem::path folder = options.folder ? *options.folder : config_folder();
  create_private_folder(folder);
  remove_stale_temp_files(folder);
  return folder;
}

}  // namespace

std::filesystem::path config_folder() {
  const char* base = g_get_user_config_dir();
  if (!base || !*base) return ".";
  return std::filesystem::path(base) / APP_IDENTIFIER;
}

std::string form_urlencode(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char byte : text) {
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' || byte == '_') {
      out += static_cast<char>(byte);
    } else if (byte == ' ') {
      out += '+';
    } else {
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 0x0F];
    }
  }
  return out;
}

std::string main_page_url(const std::optional<std::string>& last_path,
                          const std::optional<std::string>& live_patch) {
  std::string query;
  auto append = [&](std::string_view name, const std::string& value) {
    if (!query.empty()) query += '&';
    query += form_urlencode(name);
    query += '=';
    query += form_urlencode(value);
  };
  if (last_path) append("path", *last_path);
  if (live_patch) append("patch", *live_patch);
  return query.empty() ? "index.html" : "index.html?" + query;
}

bool autostart_supported() { return std::getenv("FLATPAK_ID") == nullptr; }

bool start_visible(const std::vector<std::string>& args) {
  for (const auto& arg : args)
    if (arg == "--hidden") return false;
  return true;
}

bool quit_requested(const std::vector<std::string>& args) {
  for (const auto& arg : args)
    if (arg == QUIT_ARGUMENT) return true;
  return false;
}

host::WindowSettings main_window_settings(const AppHandle& app, const std::string& page,
                                          bool visible) {
  host::WindowSettings settings;
  settings.label = std::string(MAIN_WINDOW);
  settings.page = page;
  settings.title = "Tolvenar";
  settings.inner_size = host::LogicalSize{1360, 860};
  settings.min_inner_size = host::LogicalSize{960, 600};
  settings.centered = true;
  settings.visible = visible;
  settings.background = host::Rgba{9, 11, 15, 255};
  settings.init_script = main_window_script(site_domain());
  settings.on_navigation = [app](const std::string& url) { return on_main_navigation(app, url); };
  settings.top_frame_hosts = site_hosts();
  settings.on_new_window = [app](const std::string& url) { on_main_new_window(app, url); };
  settings.on_page_load = [app](host::PageLoad load, const std::string& url) {
    remember_last_path(app, load, url);
    show_offline_page(app, load, url);
  };
  return settings;
}

Result<void> setup_app(const AppHandle& app, const std::vector<std::string>& args,
                       const SetupOptions& options) {
  // The desktop entry's "Quit" action found no running instance to hand over to.
  if (quit_requested(args)) {
    app->host.quit(0);
    return {};
  }
  // The companion's window, for the features that show something in it.
  app->show_in_companion = companion::show_in_companion;
  // The settings store.
  {
    const auto folder = prepare_folder(options);
    std::lock_guard lock(app->store.mutex);
    app->store.path = folder / "state.json";
    app->store.saved = load_saved(app->store.path);
  }
  // The overlay's and the companion's states start empty.
  {
    std::lock_guard lock(app->overlay.mutex);
    app->overlay.value = overlay::State{};
  }
  {
    std::lock_guard lock(app->companion.mutex);
    app->companion.value = companion::State{};
  }
  // The sharing record.
  {
    const auto folder = prepare_folder(options);
    std::lock_guard lock(app->sharing.mutex);
    app->sharing.path = folder / "sharing.json";
    app->sharing.state = sharing::load_share_state(app->sharing.path);
  }
  {
    std::lock_guard lock(app->sharing.item_mutex);
    app->sharing.item.reset();
  }

  const bool visible = start_visible(args);
  std::string page;
  {
    std::lock_guard lock(app->store.mutex);
    page = main_page_url(app->store.saved.lastPath, app->store.saved.livePatch);
  }
  if (auto made = app->host.create_window(main_window_settings(app, page, visible)); !made.ok())
    return made;
  if (auto tray = build_tray(app); !tray.ok()) return tray;

  if (options.start_threads) {
    // The overlay, companion and sharing loops and the consent prompt (only for a visible
    // start never answered) start here, in that order; the patch-status watch comes last.
    spawn_thread([app] { overlay::overlay_thread(app); });
    spawn_thread([app] { companion::companion_thread(app); });
    spawn_thread([app] { sharing::sharing_thread(app); });
    if (sharing::wants_share_prompt(app, visible))
      spawn_thread([app] { sharing::share_prompt_thread(app); });
    spawn_thread([app] { patch_watch_thread(app); });
    // A panel that comes up just after the program (at login) still gets the hidden main
    // window into its tray: only after a grace is no icon taken for no tray.
    start_tray_grace(app);
  }
  return {};
}

void on_second_instance(const AppHandle& app, const std::vector<std::string>& args,
                        const std::string&) {
  if (quit_requested(args)) {
    app->host.quit(0);
    return;
  }
  show_main_window(app);
  // The consent question, while it is open, stays in front of the main window.
  const std::string share(SHARE_WINDOW);
  if (app->host.window_exists(share)) app->host.focus(share);
}

std::string fill_site_origin(std::string page, std::string_view origin) {
  static constexpr std::string_view META = "<meta name=\"tolvenar-site\" content=\"";
  const auto start = page.find(META);
  if (start == std::string::npos) return page;
  const auto from = start + META.size();
  const auto to = page.find('"', from);
  if (to == std::string::npos) return page;
  g_autofree gchar* escaped =
      g_markup_escape_text(origin.data(), static_cast<gssize>(origin.size()));
  page.replace(from, to - from, escaped);
  return page;
}

void install_app(host::AppConfig& config) {
  // The handle exists once the setup step has run; every handler reaches it through here.
  auto slot = std::make_shared<AppHandle>();
  config.setup = [slot, args = config.args, icon = config.default_icon,
                  larger_icons = config.larger_icons](host::Host& host) {
    auto app = std::make_shared<App>(host);
    app->icon = icon;
    app->larger_icons = larger_icons;
    *slot = app;
    return setup_app(app, args);
  };
  config.on_window_event = [slot](const std::string& label, host::WindowEvent& event) {
    if (*slot) on_window_event(*slot, label, event);
  };
  config.on_command = [slot](host::PageCommand& command) {
    return *slot && dispatch_command(*slot, command);
  };
  if (auto serve = config.serve_asset) {
    config.serve_asset = [serve](const std::string& path) {
      auto asset = serve(path);
      if (asset && asset->content_type.starts_with("text/html"))
        asset->body = fill_site_origin(std::move(asset->body), site_origin());
      return asset;
    };
  }
  config.on_second_instance = [slot](const std::vector<std::string>& args, const std::string& cwd) {
    if (*slot) on_second_instance(*slot, args, cwd);
  };
  // The hot-key service's press handler belongs to the overlay.
  config.on_hotkey = [slot](const std::string& accelerator, host::HotkeyState state) {
    if (*slot) overlay::on_overlay_hotkey(*slot, accelerator, state);
  };
}

}  // namespace tolvenar
