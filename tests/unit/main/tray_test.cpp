#include "main/tray.h"

#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace tolvenar::testing {
namespace {

using host::MenuEntry;

// "id:text" for items, "[x] id:text" / "[ ] id:text" for check items, "--" for separators,
// "> text" for a submenu followed by its children indented.
void describe(const std::vector<MenuEntry>& menu, std::vector<std::string>& out,
              const std::string& indent = "") {
  for (const auto& entry : menu) {
    switch (entry.kind) {
      case MenuEntry::Kind::Separator:
        out.push_back(indent + "--");
        break;
      case MenuEntry::Kind::Item:
        out.push_back(indent + entry.id + ":" + entry.text);
        break;
      case MenuEntry::Kind::Check:
        out.push_back(indent + (entry.checked ? "[x] " : "[ ] ") + entry.id + ":" + entry.text);
        break;
      case MenuEntry::Kind::Submenu:
        out.push_back(indent + "> " + entry.text);
        describe(entry.children, out, indent + "  ");
        break;
    }
    EXPECT_TRUE(entry.enabled) << entry.id;
  }
}

std::vector<std::string> menu_of(const fakes::FakeHost& host) {
  std::vector<std::string> out;
  describe(host.tray()->menu, out);
  return out;
}

class TrayTest : public ShellTest {
 protected:
  void TearDown() override {
    unsetenv("FLATPAK_ID");
    ShellTest::TearDown();
  }
  bool mark(const std::string& id) { return host.tray_item_checked(id).value(); }
};

TEST_F(TrayTest, FirstStartMenu) {
  unsetenv("FLATPAK_ID");
  ASSERT_TRUE(start().ok());
  const std::vector<std::string> expected = {
      "open:Open Tolvenar",
      "--",
      "tier:Tier List",
      "sim:Simulator",
      "patches:Patches",
      "pbe:PBE",
      "--",
      "> In-game overlay",
      "  [x] ov_on:Show during Mayhem games",
      "  [x] ov_smart:Only at game start, while dead and at augment picks",
      "  --",
      "  [x] ov_left:Left side",
      "  [ ] ov_right:Right side",
      "[x] companion:Companion window in champ select and after games",
      "[ ] share:Share match data (anonymous)",
      "--",
      "check:Check for patch updates",
      "[x] notes:Patch notifications",
      "[ ] auto:Start at login",
      "--",
      "quit:Quit Tolvenar",
  };
  EXPECT_EQ(menu_of(host), expected);
  auto tray = host.tray();
  EXPECT_EQ(tray->tooltip, "Tolvenar");
  EXPECT_EQ(tray->icon.width, 4u);
}

TEST_F(TrayTest, MarksFollowTheStoredSettings) {
  write_file(state_file(), R"({"notificationsOff":true,"overlayOff":true,"overlayRight":true,)"
                           R"("overlayAllGame":true,"companionOff":true})");
  write_file(sharing_file(), R"({"asked":true,"enabled":true})");
  host.enable_autostart();
  ASSERT_TRUE(start().ok());
  for (auto id : {"ov_on", "ov_smart", "ov_left", "companion", "notes"})
    EXPECT_FALSE(mark(id)) << id;
  for (auto id : {"ov_right", "share", "auto"}) EXPECT_TRUE(mark(id)) << id;
}

TEST_F(TrayTest, NoAutostartEntryUnderFlatpakAndAFailedQueryStartsUnchecked) {
  setenv("FLATPAK_ID", "", 1);
  host.fail_autostart_query(true);
  ASSERT_TRUE(start().ok());
  auto menu = menu_of(host);
  ASSERT_GE(menu.size(), 3u);
  EXPECT_EQ(
      std::vector<std::string>(menu.end() - 3, menu.end()),
      (std::vector<std::string>{"[x] notes:Patch notifications", "--", "quit:Quit Tolvenar"}));
  EXPECT_FALSE(host.tray_item_checked("auto"));
}

TEST_F(TrayTest, SettingsItemsStoreWhatTheMarkSays) {
  ASSERT_TRUE(start().ok());
  host.click_tray_item("notes");
  EXPECT_TRUE(saved().notificationsOff);
  host.click_tray_item("ov_smart");
  EXPECT_TRUE(saved().overlayAllGame);
  host.click_tray_item("ov_on");
  EXPECT_TRUE(saved().overlayOff);
  host.click_tray_item("companion");
  EXPECT_TRUE(saved().companionOff);
  auto file = parse_saved(read_file(state_file()));
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, saved());

  host.click_tray_item("notes");
  host.click_tray_item("ov_smart");
  host.click_tray_item("ov_on");
  host.click_tray_item("companion");
  EXPECT_EQ(saved(), Saved{});
}

TEST_F(TrayTest, UnreadableMarksFallBackToOnOrOff) {
  ASSERT_TRUE(start().ok());
  update_saved(app->store, [](Saved& s) {
    s.notificationsOff = true;
    s.overlayOff = true;
    s.overlayAllGame = true;
    s.companionOff = true;
  });
  host.enable_autostart();
  host.fail_tray_mark_reads(true);
  for (auto id : {"notes", "ov_on", "ov_smart", "companion", "auto"}) host.click_tray_item(id);
  EXPECT_EQ(saved(), Saved{});     // as if checked: everything on
  EXPECT_FALSE(host.autostart());  // as if unchecked: disabled
}

TEST_F(TrayTest, OverlaySidesBehaveAsAPair) {
  ASSERT_TRUE(start().ok());
  host::WindowSettings overlay;
  overlay.label = "overlay";
  ASSERT_TRUE(host.create_window(overlay).ok());
  host.set_monitor(host::Monitor{{100, 50}, {1920, 1080}, 1.5});

  host.click_tray_item("ov_right");
  EXPECT_TRUE(saved().overlayRight);
  EXPECT_FALSE(mark("ov_left"));
  EXPECT_TRUE(mark("ov_right"));
  // 290 x 1.5 = 435 wide, 560 x 1.5 = 840 high, margin 24: x = 100 + 1920 - 459, y = 50 + 120.
  auto window = host.window("overlay");
  EXPECT_EQ(window->size->width, 435u);
  EXPECT_EQ(window->size->height, 840u);
  EXPECT_EQ(window->position->x, 1561);
  EXPECT_EQ(window->position->y, 170);

  // Clicking the checked side again keeps it checked and still rewrites the file.
  std::filesystem::remove(state_file());
  host.click_tray_item("ov_right");
  EXPECT_TRUE(mark("ov_right"));
  EXPECT_FALSE(mark("ov_left"));
  EXPECT_TRUE(std::filesystem::exists(state_file()));

  host.click_tray_item("ov_left");
  EXPECT_FALSE(saved().overlayRight);
  EXPECT_TRUE(mark("ov_left"));
  EXPECT_FALSE(mark("ov_right"));
  EXPECT_EQ(host.window("overlay")->position->x, 124);
}

TEST_F(TrayTest, OverlayOffEndsTheGameAndCompanionOffClosesItsWindow) {
  ASSERT_TRUE(start().ok());
  host::WindowSettings overlay, companion;
  overlay.label = "overlay";
  companion.label = "companion";
  ASSERT_TRUE(host.create_window(overlay).ok());
  ASSERT_TRUE(host.create_window(companion).ok());
  ASSERT_TRUE(host.register_hotkey("Ctrl+Shift+O").ok());
  {
    std::lock_guard lock(app->overlay.mutex);
    app->overlay.value.active = true;
    app->overlay.value.shown = true;
    app->overlay.value.samples.push_back({});
  }
  host.click_tray_item("ov_on");
  EXPECT_FALSE(host.window("overlay"));
  EXPECT_TRUE(host.hotkeys().empty());
  {
    std::lock_guard lock(app->overlay.mutex);
    EXPECT_FALSE(app->overlay.value.active);
    EXPECT_FALSE(app->overlay.value.shown);
    EXPECT_TRUE(app->overlay.value.samples.empty());
  }
  // Switching it on again only stores the flag.
  host.clear_calls();
  host.click_tray_item("ov_on");
  EXPECT_FALSE(saved().overlayOff);
  for (const auto& call : host.calls()) EXPECT_EQ(call.find("destroy"), std::string::npos);

  host.click_tray_item("companion");
  EXPECT_FALSE(host.window("companion"));
  host.click_tray_item("companion");
  EXPECT_FALSE(host.window("companion"));
  EXPECT_FALSE(saved().companionOff);
}

TEST_F(TrayTest, AutostartMarkShowsTheRegistrationsState) {
  ASSERT_TRUE(start().ok());
  host.click_tray_item("auto");
  EXPECT_TRUE(host.autostart());
  EXPECT_TRUE(mark("auto"));
  host.click_tray_item("auto");
  EXPECT_FALSE(host.autostart());
  EXPECT_FALSE(mark("auto"));

  host.fail_autostart_changes(true);
  host.click_tray_item("auto");
  EXPECT_FALSE(host.autostart());
  EXPECT_FALSE(mark("auto"));
}

TEST_F(TrayTest, ShareItemRecordsTheChoice) {
  ASSERT_TRUE(start().ok());
  host.click_tray_item("share");
  EXPECT_EQ(read_file(sharing_file()),
            "{\n  \"asked\": true,\n  \"enabled\": true,\n  \"sent\": []\n}");
  host.click_tray_item("share");
  EXPECT_EQ(read_file(sharing_file()),
            "{\n  \"asked\": true,\n  \"enabled\": false,\n  \"sent\": []\n}");
  EXPECT_FALSE(mark("share"));
}

TEST_F(TrayTest, IconLeftClickShowsMainOtherEventsDoNothing) {
  ASSERT_TRUE(start({"tolvenar", "--hidden"}).ok());
  for (auto event : {host::TrayIconEvent::RightClick, host::TrayIconEvent::DoubleClick,
                     host::TrayIconEvent::Other}) {
    host.click_tray_icon(event);
    EXPECT_FALSE(host.window("main")->visible);
  }
  host.click_tray_icon(host::TrayIconEvent::LeftClick);
  EXPECT_TRUE(host.window("main")->visible);
  EXPECT_TRUE(host.window("main")->focused);
}

TEST_F(TrayTest, QuitEndsWithZeroAndOtherIdsDoNothing) {
  ASSERT_TRUE(start().ok());
  host.clear_calls();
  host.click_tray_item("");
  host.click_tray_item("In-game overlay");
  host.click_tray_item("OPEN");
  EXPECT_TRUE(host.calls().empty());
  host.click_tray_item("quit");
  EXPECT_EQ(host.quit_code(), 0);
}

TEST_F(TrayTest, MissingIconStopsTheProcess) {
  EXPECT_DEATH(
      {
        app = std::make_shared<App>(host);
        setup_without_threads(app, folder);
      },
      "app icon");
}

}  // namespace
}  // namespace tolvenar::testing
