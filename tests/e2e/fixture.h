// The fixture every end-to-end case shares: a fresh desktop per test, and readers for the
// program's window and files.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/store.h"
#include "desktop.h"
#include "support/files.h"

namespace tolvenar::e2e {

using test_support::read_file;

// The least time the program gives a panel that comes up after it (as at login) to show its
// tray icon, before a hidden main window is shown minimized for want of one. The program's
// own figure is not taken: a shorter grace than this one is what the check is for.
inline constexpr std::chrono::seconds LATE_PANEL_GRACE{10};

// The notification a close to the tray gives, once.
inline const Note TRAY_HINT{
    "Tolvenar is still running",
    "It's in the tray, so you'll hear about new patches. Right-click the icon to quit."};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_available()) GTEST_SKIP() << "no Xvfb";
    desktop = std::make_unique<Desktop>();
  }
  // Waits for the program's main window to exist and be shown.
  unsigned long shown_main(pid_t pid) {
    using namespace std::chrono_literals;
    unsigned long window = 0;
    spin_until([&] {
      window = desktop->main_window(pid);
      return window && desktop->viewable(window);
    });
    if (!window) {
      ADD_FAILURE() << "no main window; running: " << !desktop->wait_exit(pid, 10ms).has_value()
                    << "; errors: " << read(desktop->home() / "stderr.txt");
    }
    return window;
  }
  // Starts the program with "--hidden" where no panel shows tray icons and waits until its
  // main window is shown minimized for want of one, which is never before the grace for a
  // late panel is over; the window, 0 when it never was.
  unsigned long hidden_start_without_tray() {
    desktop->set_tray_host(false);
    const auto launched = std::chrono::steady_clock::now();
    const pid_t pid = desktop->launch({"--hidden"});
    unsigned long window = 0;
    if (spin_until([&] {
          window = desktop->main_window(pid);
          return window && desktop->minimized(window);
        })) {
      // The program's grace starts after the launch, so this holds however slow the machine.
      EXPECT_GE(std::chrono::steady_clock::now() - launched, LATE_PANEL_GRACE)
          << "shown minimized before a late panel had its chance";
      return window;
    }
    ADD_FAILURE() << "not minimized; errors: " << read(desktop->home() / "stderr.txt");
    return 0;
  }
  static std::string read(const std::filesystem::path& file) { return read_file(file); }
  // The settings record as the program last wrote it; none while there is no valid file.
  std::optional<Saved> saved() const {
    return parse_saved(read(desktop->config_dir() / "state.json"));
  }

  std::unique_ptr<Desktop> desktop;
};

}  // namespace tolvenar::e2e
