// Shared pieces of the desktop host's tests: a private X server per test process, a scratch
// home, waiting on the GLib main loop with a deadline, reading page state, CSP digests.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "support/waits.h"

namespace tolvenar::host::test {

using namespace std::chrono_literals;

// Starts Xvfb on a free display (and nothing else), points DISPLAY and the XDG folders at
// it and at a fresh scratch folder, then initialises GTK. Once per process: the first call
// decides. WebKit's compositing mode is turned off (less memory and time under Xvfb) unless
// `toolkit_drawing` asks for WebKit's own choice, the way the program runs for its users.
void start_display_and_gtk(bool toolkit_drawing = false);
// A relay in front of the X server of start_display_and_gtk: the clients that connect to
// `display()` (TCP on the loopback) talk to that server through it. Whatever a client sends
// once `hold` says so (asked at each arrival) is kept back for good, so a client that waits
// for a reply from then on waits until it ends; everything else passes both ways.
class XRelay {
 public:
  explicit XRelay(std::function<bool()> hold);
  ~XRelay();
  XRelay(const XRelay&) = delete;
  XRelay& operator=(const XRelay&) = delete;
  const std::string& display() const { return display_; }

 private:
  void run();
  std::function<bool()> hold_;
  int listen_fd_ = -1;
  int stop_fds_[2] = {-1, -1};
  std::string display_;
  std::thread thread_;
};

// The scratch folder made by start_display_and_gtk.
const std::filesystem::path& scratch();
// Starts a compositing manager on the private display; stopped when the process ends.
bool start_compositor();

// Runs the main loop until `done` holds or the time is up.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = test_support::WAIT_BOUND);

// Evaluates `script` in the page and gives the result as JSON text (none on error).
std::optional<std::string> evaluate(WebKitWebView* view, const std::string& script);

// "'sha256-<base64>'" of a script text, as a CSP source.
std::string csp_digest(const std::string& script);

// Runs a program and waits for it; its exit status (-1 when it could not run).
int run_program(const std::string& command_line);

}  // namespace tolvenar::host::test
