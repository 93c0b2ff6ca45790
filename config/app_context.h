// The application context: everything the program takes from its build into the running
// process (identity, page policy, embedded pages, default window icon, permission manifests).
// Built once at start-up on a thread of its own, never changed afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/embedded.h"
#include "config/identity.h"
#include "host/host.h"

namespace tolvenar {

// A semantic version: "MAJOR.MINOR.PATCH", then an optional pre-release part after "-" and
// an optional build part after "+".
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // empty: none
  std::string build;        // empty: none
  bool operator==(const SemVer&) const = default;
};
std::optional<SemVer> parse_semver(std::string_view text);

inline constexpr std::string_view PACKAGE_DESCRIPTION = "Tolvenar desktop app";
inline constexpr std::string_view FRONTEND_FOLDER = "../ui";
inline constexpr std::array<std::string_view, 5> BUNDLE_ICONS = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
    "icons/icon.ico"};

// Stack of the thread that builds the context (8 MiB).
inline constexpr std::size_t CONTEXT_STACK_SIZE = 8 * 1024 * 1024;

// The page policy: five directives joined by "; ", the site's origin (scheme and host)
// written into "img-src" and "connect-src".
std::string content_security_policy(std::string_view site_origin);

// The settings the window host reads at start-up. No windows, tray icon, plugin settings,
// capabilities or extra headers are declared; pages get no global host interface.
struct ContextConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string content_security_policy;  // one policy text
  std::string frontend_folder;
  std::vector<std::string> bundle_icons;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// One permission manifest of the host's core or a platform service: its namespace key and
// how many permissions it defines. Nothing is granted from them.
struct PermissionManifest {
  std::string_view key;
  std::uint32_t permissions = 0;
};
// Sorted by key.
inline constexpr std::array<PermissionManifest, 15> PERMISSION_MANIFESTS = {{
    {"autostart", 6},
    {"core", 0},
    {"core:app", 32},
    {"core:event", 8},
    {"core:image", 10},
    {"core:menu", 44},
    {"core:path", 16},
    {"core:resources", 2},
    {"core:tray", 24},
    {"core:webview", 36},
    {"core:window", 158},
    {"global-shortcut", 10},
    {"notification", 34},
    {"opener", 7},
    {"window-state", 6},
}};

// The manifests and the grant tables, all empty: no capability is declared.
struct PermissionAuthority {
  std::span<const PermissionManifest> manifests;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::vector<std::string> command_scopes;
  std::vector<std::string> global_scopes;
};

struct AppContext {
  ContextConfig config;
  PackageInfo package;
  EmbeddedAssets assets;
  std::optional<host::Image> default_window_icon;
  std::vector<host::Image> larger_window_icons;  // the same icon at larger sizes
  PermissionAuthority permissions;
};

// Builds the context around `assets` with the site's origin from the network settings.
// Stops the process when the version text does not parse.
AppContext build_app_context(EmbeddedAssets assets);
// The same with an explicit site origin.
AppContext build_app_context(EmbeddedAssets assets, std::string_view site_origin);

// Body of the builder thread: builds the context and leaves it in `result` for the thread
// that joins this one. The thread itself (CONTEXT_STACK_SIZE) is the process entry's.
void run_context_builder(EmbeddedAssets assets, std::optional<AppContext>& result);

}  // namespace tolvenar
