// The companion window against the fake host: created on demand without taking the focus,
// the last script replayed after each page load, the user's close remembered, the tray's
// destroy not.
#include "companion/companion_window.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/app.h"
#include "fakes/host/fake_host.h"

namespace tolvenar::companion {
namespace {

class CompanionWindow : public ::testing::Test {
 protected:
  std::vector<std::string> scripts() {
    auto window = host.window("companion");
    return window ? window->scripts : std::vector<std::string>{};
  }
  void load(host::PageLoad event) {
    host.load_page("companion", event, "tolvenar://app/companion.html");
  }
  companion::State state() {
    std::lock_guard lock(app->companion.mutex);
    return app->companion.value;
  }

  fakes::FakeHost host;
  AppHandle app = std::make_shared<App>(host);
};

TEST_F(CompanionWindow, CreatedWithItsSettingsAndNotFocused) {
  show_in_companion(app, "window.showOver()");
  auto window = host.window("companion");
  ASSERT_TRUE(window);
  const host::WindowSettings& s = window->settings;
  EXPECT_EQ(s.page, "companion.html");
  EXPECT_TRUE(s.url.empty());
  EXPECT_EQ(s.title, "Tolvenar");
  ASSERT_TRUE(s.inner_size);
  EXPECT_EQ(s.inner_size->width, 400);
  EXPECT_EQ(s.inner_size->height, 600);
  ASSERT_TRUE(s.min_inner_size);
  EXPECT_EQ(s.min_inner_size->width, 320);
  EXPECT_EQ(s.min_inner_size->height, 420);
  EXPECT_FALSE(s.focused);
  EXPECT_FALSE(window->focused);
  // The host's defaults for the rest.
  const host::WindowSettings defaults;
  EXPECT_TRUE(s.visible);
  EXPECT_EQ(s.focusable, defaults.focusable);
  EXPECT_EQ(s.decorations, defaults.decorations);
  EXPECT_EQ(s.resizable, defaults.resizable);
  EXPECT_EQ(s.skip_taskbar, defaults.skip_taskbar);
  EXPECT_EQ(s.always_on_top, defaults.always_on_top);
  EXPECT_EQ(s.centered, defaults.centered);
  EXPECT_EQ(s.transparent, defaults.transparent);
  EXPECT_TRUE(s.init_script.empty());
  EXPECT_TRUE(s.on_page_load);
  EXPECT_TRUE(s.on_window_event);
}

TEST_F(CompanionWindow, FirstScriptRunsOnceWhenThePageHasLoaded) {
  show_in_companion(app, "window.showPick({\"a\":1})");
  EXPECT_TRUE(scripts().empty());
  load(host::PageLoad::Started);
  EXPECT_TRUE(scripts().empty());
  load(host::PageLoad::Finished);
  EXPECT_EQ(scripts(), std::vector<std::string>{"window.showPick({\"a\":1})"});
}

TEST_F(CompanionWindow, PageShowsTheLatestScriptAfterEachLoad) {
  show_in_companion(app, "first()");
  show_in_companion(app, "second()");
  // The window exists, so the second script is evaluated at once (the page may miss it);
  // the load that follows replays the latest.
  load(host::PageLoad::Finished);
  EXPECT_EQ(scripts(), (std::vector<std::string>{"second()", "second()"}));

  show_in_companion(app, "third()");
  load(host::PageLoad::Started);
  load(host::PageLoad::Finished);  // a reload
  EXPECT_EQ(scripts(), (std::vector<std::string>{"second()", "second()", "third()", "third()"}));
  EXPECT_EQ(state().pending_script, "third()");
}

TEST_F(CompanionWindow, LoadWithoutAScriptEvaluatesNothing) {
  ASSERT_TRUE(host.create_window(companion_window_settings(app)).ok());
  load(host::PageLoad::Finished);
  EXPECT_TRUE(scripts().empty());
}

TEST_F(CompanionWindow, MinimizedWindowIsUpdatedAndStaysMinimized) {
  show_in_companion(app, "a()");
  host.minimize("companion");
  host.clear_calls();
  show_in_companion(app, "b()");
  EXPECT_EQ(host.calls(), std::vector<std::string>{"evaluate companion b()"});
  EXPECT_TRUE(host.window("companion")->minimized);
}

TEST_F(CompanionWindow, UserCloseIsRememberedTrayDestroyIsNot) {
  show_in_companion(app, "a()");
  close_companion(app);
  EXPECT_FALSE(host.window_exists("companion"));
  EXPECT_FALSE(state().closed);
  close_companion(app);  // no window: nothing happens

  show_in_companion(app, "b()");
  EXPECT_TRUE(host.request_close("companion"));
  EXPECT_FALSE(host.window_exists("companion"));
  EXPECT_TRUE(state().closed);
  EXPECT_EQ(state().pending_script, "b()");

  // The next script brings the window back; clearing `closed` is the callers' business.
  show_in_companion(app, "c()");
  EXPECT_TRUE(host.window_exists("companion"));
  load(host::PageLoad::Finished);
  EXPECT_EQ(scripts(), std::vector<std::string>{"c()"});
}

TEST_F(CompanionWindow, OtherWindowEventsAreIgnored) {
  host::WindowEvent destroyed{host::WindowEventKind::Destroyed, false};
  mark_companion_closed(app, destroyed);
  EXPECT_FALSE(state().closed);
}

TEST_F(CompanionWindow, FailedCreationKeepsTheScriptAndIsTriedAgain) {
  host.fail_window_creation("no display");
  show_in_companion(app, "a()");
  EXPECT_FALSE(host.window_exists("companion"));
  EXPECT_EQ(state().pending_script, "a()");
  host.fail_window_creation(std::nullopt);
  show_in_companion(app, "b()");
  ASSERT_TRUE(host.window_exists("companion"));
  load(host::PageLoad::Finished);
  EXPECT_EQ(scripts(), std::vector<std::string>{"b()"});
}

TEST_F(CompanionWindow, EnabledUnlessSwitchedOff) {
  EXPECT_TRUE(companion_enabled(app));
  {
    std::lock_guard lock(app->store.mutex);
    app->store.saved.companionOff = true;
  }
  EXPECT_FALSE(companion_enabled(app));

  // Read from a settings file: a file without the flag leaves the companion on.
  const std::pair<const char*, bool> files[] = {
      {R"({"overlayOff": true})", true},
      {R"({"overlayOff": true, "companionOff": true})", false},
  };
  for (const auto& [text, enabled] : files) {
    const auto saved = parse_saved(text);
    ASSERT_TRUE(saved && saved->overlayOff) << text;
    {
      std::lock_guard lock(app->store.mutex);
      app->store.saved = *saved;
    }
    EXPECT_EQ(companion_enabled(app), enabled) << text;
  }
}

}  // namespace
}  // namespace tolvenar::companion
