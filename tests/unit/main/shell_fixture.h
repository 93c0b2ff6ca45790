// A shell under test: the fake host, a fresh configuration folder and an application
// handle set up the way the program does it, without the background threads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app.h"
#include "fakes/host/fake_host.h"
#include "main/close_to_tray.h"
#include "main/dispatch.h"
#include "main/setup.h"
#include "net/http.h"
#include "support/files.h"
#include "support/shell.h"
#include "support/temp_dir.h"

namespace tolvenar::testing {

using test_support::read_file;
using test_support::ScopedSiteConfig;
using test_support::setup_without_threads;
using test_support::TempDir;
using test_support::tiny_icon;
using test_support::write_file;

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.set_window_event_handler([this](const std::string& label, host::WindowEvent& event) {
      on_window_event(app, label, event);
    });
    host.set_command_handler(
        [this](host::PageCommand& command) { return dispatch_command(app, command); });
  }

  // Runs the setup step with these arguments; files written before it are loaded.
  Result<void> start(std::vector<std::string> args = {"tolvenar"}) {
    app = std::make_shared<App>(host);
    app->icon = tiny_icon();
    return setup_without_threads(app, folder, args);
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
  ScopedSiteConfig site_config_scope{{"https://tolvenar.app", ""}};
};

}  // namespace tolvenar::testing
