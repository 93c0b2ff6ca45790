// A bare WebKitGTK window for page tests: the embedded pages under the program's scheme and
// policy (the configured site origin filled in), the main window's start script, the fake
// site's certificate trusted, and script evaluation with results read back as JSON.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fakes/fake_site.h"
#include "support/shell.h"
#include "support/waits.h"

namespace tolvenar::pages {

// Skips the test when there is no display to open windows on.
#define REQUIRE_DISPLAY()                                                      \
  do {                                                                         \
    if (!::tolvenar::pages::display_available()) GTEST_SKIP() << "no display"; \
  } while (0)

bool display_available();

// Runs before every script of the page: timer delays are recorded in window.__delays, timers
// run 100 times faster while window.__fast is true, and timers whose delay is listed in
// window.__hold never run (a page's own time limit kept out of a test about something
// else, which a busy machine could otherwise bring into play); navigator.onLine is true unless
// window.__online is false (the test decides, never the machine's own connection); the
// clipboard write resolves (recording the text in window.__copied) unless
// window.__clipboardFails is true.
extern const char* const TEST_PRELUDE;

// Runs before the page's script too: every content-policy violation is recorded in
// window.__violations as "<directive> <blocked URI>", and a stand-in command bridge
// (window.__TOLVENAR__.invoke) records each call in window.__commands as [name, args] and
// answers null, or fails when window.__commandFails is true.
extern const char* const PAGE_PROBES;

// Sets the desktop's dark-scheme preference (which pages see as prefers-color-scheme) for as
// long as it lives, then puts back the one before.
class ScopedDarkPreference {
 public:
  explicit ScopedDarkPreference(bool dark);
  ~ScopedDarkPreference();
  ScopedDarkPreference(const ScopedDarkPreference&) = delete;
  ScopedDarkPreference& operator=(const ScopedDarkPreference&) = delete;

 private:
  bool was_dark_ = false;
};

class WebWindow {
 public:
  // `domain` is what the site script treats as the site's domain; `prelude` runs first.
  WebWindow(const std::string& domain, const std::string& prelude = TEST_PRELUDE);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  void trust(const fakes::FakeSite& site);
  void load(const std::string& url);
  // Gives the page a viewport of `width` x `height` pixels (the window's inner size) and
  // waits until the page sees it; false when it never does.
  bool resize(int width, int height);
  std::string uri() const;
  // Evaluates `script` (an expression or a function body ending in a value); the result as
  // JSON text, or "error:<message>".
  std::string eval(const std::string& script);
  // Iterates the main loop until `script` gives the JSON text `expected` or time is up;
  // returns the last result.
  std::string wait_for(const std::string& script, const std::string& expected,
                       std::chrono::milliseconds timeout = test_support::WAIT_BOUND);
  bool wait_until(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = test_support::WAIT_BOUND);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// A program page in a window of its own against a fresh fake site that the program is pointed
// at; each test ends by checking that the page broke no rule of its content policy. A fixture
// built on it calls SetUp first and returns when the test was skipped (no display).
class SitePageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A new window on "tolvenar://app/<page>" with the test prelude and the page probes,
  // waiting until the page's script has defined window.<entry>.
  void open_page(const std::string& page, const std::string& entry);

  std::unique_ptr<fakes::FakeSite> site;
  std::unique_ptr<WebWindow> window;

 private:
  std::optional<test_support::ScopedSiteConfig> site_config_scope_;
};

}  // namespace tolvenar::pages
