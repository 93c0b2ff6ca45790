// A real GtkHost on a private X display, serving test pages through the embedded-page
// scheme with a policy that lists each page's inline-script digest.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "host/gtk/gtk_host.h"
#include "support.h"

namespace tolvenar::host::test {

struct TestPage {
  std::string markup_before;  // markup before the page's one digested inline script
  std::string script;         // that script's text
  std::string markup_after;
  std::string extra_policy;  // directives appended to the base policy
};

struct Received {
  std::string window, name, payload;
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_display_and_gtk();
    AppConfig config;
    config.app_id = "com.tolvenar.hosttest";
    config.config_dir = config_dir();
    config.serve_asset = [this](const std::string& path) { return serve(path); };
    config.on_command = [this](PageCommand& command) { return on_command(command); };
    config.on_window_event = [this](const std::string& label, WindowEvent& event) {
      app_events.push_back(label + ":" + event_name(event.kind));
      if (prevent_close_app) event.prevent_close = true;
    };
    config.on_hotkey = [this](const std::string& accelerator, HotkeyState state) {
      hotkeys.push_back(accelerator + (state == HotkeyState::Pressed ? " pressed" : " released"));
    };
    host = std::make_unique<gtk::GtkHost>(std::move(config));
  }

  void TearDown() override { host.reset(); }

  static std::string event_name(WindowEventKind kind) {
    switch (kind) {
      case WindowEventKind::CloseRequested:
        return "close";
      case WindowEventKind::Destroyed:
        return "destroyed";
      case WindowEventKind::Restored:
        return "restored";
    }
    return "unknown";
  }

  // The host's configuration folder (its window-state file is read when the host is made).
  static std::filesystem::path config_dir() {
    return scratch() / "config" / "com.tolvenar.hosttest";
  }

  std::optional<AppConfig::Asset> serve(const std::string& path) {
    std::string key = path.substr(0, path.find('?'));
    auto it = pages.find(key);
    if (it == pages.end()) return std::nullopt;
    const TestPage& page = it->second;
    AppConfig::Asset asset;
    asset.content_type = "text/html; charset=utf-8";
    asset.body = "<!doctype html><html><head><meta charset=utf-8></head><body>" +
                 page.markup_before + "<script>" + page.script + "</script>" + page.markup_after +
                 "</body></html>";
    asset.content_security_policy =
        "default-src 'self'; script-src 'self' " + csp_digest(page.script) +
        "; style-src 'self' 'unsafe-inline'; img-src 'self' data:" + page.extra_policy;
    return asset;
  }

  // Commands: "echo" answers {"n": n + 1} from another thread; "record" and every name
  // starting with "report" are recorded and answered with null; others are not handled.
  bool on_command(PageCommand& command) {
    {
      std::lock_guard lock(mutex);
      received.push_back({command.window, command.name, command.payload});
    }
    if (command.name == "echo") {
      auto n = nlohmann::json::parse(command.payload).value("n", 0);
      std::thread([resolve = command.resolve, n] {
        resolve(nlohmann::json{{"n", n + 1}}.dump());
      }).detach();
      return true;
    }
    if (command.name.rfind("report", 0) == 0 || command.name == "record") {
      command.resolve("null");
      return true;
    }
    return false;
  }

  std::vector<Received> commands_named(const std::string& name) {
    std::lock_guard lock(mutex);
    std::vector<Received> out;
    for (const auto& r : received) {
      if (r.name == name) out.push_back(r);
    }
    return out;
  }
  std::vector<Received> all_commands() {
    std::lock_guard lock(mutex);
    return received;
  }
  bool wait_for_command(const std::string& name,
                        std::chrono::milliseconds limit = test_support::WAIT_BOUND) {
    return wait_until([&] { return !commands_named(name).empty(); }, limit);
  }

  // Creates a window and waits for its first finished load.
  void open(WindowSettings settings) {
    auto finished = std::make_shared<bool>(false);
    auto hook = settings.on_page_load;
    settings.on_page_load = [finished, hook](PageLoad load, const std::string& url) {
      if (load == PageLoad::Finished) *finished = true;
      if (hook) hook(load, url);
    };
    ASSERT_TRUE(host->create_window(settings).ok());
    ASSERT_TRUE(wait_until([&] { return *finished; })) << "page of " << settings.label;
  }

  std::unique_ptr<gtk::GtkHost> host;
  std::map<std::string, TestPage> pages;
  std::mutex mutex;
  std::vector<Received> received;
  std::vector<std::string> app_events;
  std::vector<std::string> hotkeys;
  bool prevent_close_app = false;
};

}  // namespace tolvenar::host::test
