// The program set up in tests the way it starts, without its background threads (tests drive
// the loops themselves), and pointed at a site of the test's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "main/setup.h"
#include "net/http.h"

namespace tolvenar::test_support {

// A 4 x 4 white window icon.
inline host::Image tiny_icon() {
  return host::Image{std::vector<std::uint8_t>(4 * 4 * 4, 255), 4, 4};
}

// The setup step as the program runs it, with `folder` as the configuration folder and no
// background threads; the first window or tray error.
inline Result<void> setup_without_threads(const AppHandle& app, const std::filesystem::path& folder,
                                          const std::vector<std::string>& args = {"tolvenar"}) {
  SetupOptions options;
  options.folder = folder;
  options.start_threads = false;
  return setup_app(app, args, options);
}

// Points the program at another site (origin and trusted certificate) for as long as it
// lives, then back at the one before.
class ScopedSiteConfig {
 public:
  explicit ScopedSiteConfig(SiteConfig config) : previous_(site_config()) {
    set_site_config(std::move(config));
  }
  ~ScopedSiteConfig() { set_site_config(previous_); }
  ScopedSiteConfig(const ScopedSiteConfig&) = delete;
  ScopedSiteConfig& operator=(const ScopedSiteConfig&) = delete;

 private:
  SiteConfig previous_;
};

}  // namespace tolvenar::test_support
