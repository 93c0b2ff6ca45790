// A shell under test: the fake host, a fresh configuration folder and an application
// handle set up the way the program does it, without the background threads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/host/fake_host.h"
#include "main/app.h"
#include "main/close_to_tray.h"
#include "main/dispatch.h"
#include "main/setup.h"
#include "net/http.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tolvenar::testing {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

inline host::Image tiny_icon() {
  return host::Image{std::vector<std::uint8_t>(4 * 4 * 4, 255), 4, 4};
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_site = site_config();
    set_site_config({"https://tolvenar.app", ""});
    host.set_window_event_handler([this](const std::string& label, host::WindowEvent& event) {
      on_window_event(app, label, event);
    });
    host.set_command_handler(
        [this](host::PageCommand& command) { return dispatch_command(app, command); });
  }

  void TearDown() override { set_site_config(previous_site); }

  // Runs the setup step with these arguments; files written before it are loaded.
  host::MaybeError start(std::vector<std::string> args = {"tolvenar"}) {
    app = std::make_shared<App>(host);
    app->icon = tiny_icon();
    SetupOptions options;
    options.folder = folder;
    options.start_threads = false;
    return setup_app(app, args, options);
  }

  Saved saved() {
    std::lock_guard lock(app->store.mutex);
    return app->store.saved;
  }

  std::filesystem::path state_file() const { return folder / "state.json"; }
  std::filesystem::path sharing_file() const { return folder / "sharing.json"; }

  TempDir scratch{"tolvenar-shell"};
  std::filesystem::path folder = scratch.path();
  fakes::FakeHost host;
  AppHandle app;
  SiteConfig previous_site;
};

}  // namespace tolvenar::testing
