#include "main/setup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "main/site_script.h"
#include "net/files.h"
#include "shell_fixture.h"

namespace tolvenar::testing {
namespace {

using SetupTest = ShellTest;

TEST_F(SetupTest, FirstStartOpensTheLoaderPageInAVisibleMainWindow) {
  ASSERT_TRUE(start().ok());
  EXPECT_EQ(host.window_labels(), std::vector<std::string>{"main"});
  auto main = host.window("main");
  ASSERT_TRUE(main);
  const auto& s = main->settings;
  EXPECT_EQ(s.page, "index.html");
  EXPECT_EQ(s.title, "Tolvenar");
  ASSERT_TRUE(s.inner_size);
  EXPECT_EQ(s.inner_size->width, 1360);
  EXPECT_EQ(s.inner_size->height, 860);
  ASSERT_TRUE(s.min_inner_size);
  EXPECT_EQ(s.min_inner_size->width, 960);
  EXPECT_EQ(s.min_inner_size->height, 600);
  EXPECT_TRUE(s.centered);
  EXPECT_TRUE(s.visible);
  EXPECT_EQ(s.background, (host::Rgba{9, 11, 15, 255}));
  EXPECT_TRUE(s.decorations && s.resizable && s.minimizable && s.maximizable && s.closable);
  EXPECT_TRUE(s.focused && !s.always_on_top && !s.transparent && !s.skip_taskbar);
  EXPECT_TRUE(s.on_navigation && s.on_new_window && s.on_page_load);
  EXPECT_TRUE(host.tray());
  // Nothing is written at start.
  EXPECT_FALSE(std::filesystem::exists(state_file()));
  EXPECT_FALSE(std::filesystem::exists(sharing_file()));
}

TEST_F(SetupTest, InitScriptIsTheSiteScriptForThisPlatformAndDomain) {
  ASSERT_TRUE(start().ok());
  const std::string script = host.window("main")->settings.init_script;
  EXPECT_EQ(script, main_window_script("tolvenar.app"));
  EXPECT_EQ(script.find("DESKTOP_PLATFORM"), std::string::npos);
  EXPECT_EQ(script.find("SITE_DOMAIN"), std::string::npos);
  EXPECT_NE(script.find("\"linux\""), std::string::npos);
  EXPECT_NE(script.find("\"tolvenar.app\""), std::string::npos);
}

TEST_F(SetupTest, HiddenOnlyForTheExactArgument) {
  struct Case {
    std::vector<std::string> args;
    bool visible;
  };
  const std::vector<Case> cases = {
      {{"tolvenar"}, true},
      {{"tolvenar", "--hidden"}, false},
      {{"--hidden", "tolvenar"}, false},
      {{"tolvenar", "-x", "--hidden", "y"}, false},
      {{"tolvenar", "--HIDDEN"}, true},
      {{"tolvenar", "--hidden=1"}, true},
      {{"tolvenar", " --hidden"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(start_visible(c.args), c.visible) << c.args.back();

  ASSERT_TRUE(start({"tolvenar", "--hidden"}).ok());
  EXPECT_FALSE(host.window("main")->visible);
  EXPECT_FALSE(host.window("main")->focused);
}

TEST_F(SetupTest, PageCarriesTheRememberedPathAndPatch) {
  write_file(state_file(), R"({"livePatch":"25.1","lastPath":"/tier-list?x=1"})");
  ASSERT_TRUE(start().ok());
  EXPECT_EQ(host.window("main")->settings.page, "index.html?path=%2Ftier-list%3Fx%3D1&patch=25.1");
}

TEST_F(SetupTest, MalformedFilesGiveDefaultsAndStayOnDisk) {
  write_file(state_file(), R"({"overlayOff":null})");
  write_file(sharing_file(), R"({"asked":1})");
  ASSERT_TRUE(start().ok());
  EXPECT_EQ(saved(), Saved{});
  EXPECT_EQ(host.window("main")->settings.page, "index.html");
  EXPECT_EQ(read_file(state_file()), R"({"overlayOff":null})");
  EXPECT_EQ(read_file(sharing_file()), R"({"asked":1})");
  std::lock_guard lock(app->sharing.mutex);
  EXPECT_EQ(app->sharing.state, sharing::State{});
}

TEST_F(SetupTest, LoadsTheSharingRecord) {
  write_file(sharing_file(), R"({"asked":true,"enabled":true,"sent":[7001]})");
  ASSERT_TRUE(start().ok());
  std::lock_guard lock(app->sharing.mutex);
  EXPECT_EQ(app->sharing.state, (sharing::State{true, true, {7001}}));
  EXPECT_EQ(app->sharing.path, sharing_file());
  EXPECT_EQ(app->store.path, state_file());
}

TEST_F(SetupTest, CreatesTheConfigurationFolder) {
  folder /= "nested/com.tolvenar.app";
  ASSERT_TRUE(start().ok());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(SetupTest, TheConfigurationFolderIsCreatedPrivate) {
  const std::filesystem::path parent = folder / "nested";
  folder = parent / "com.tolvenar.app";
  ASSERT_TRUE(start().ok());
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(parent.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A writer killed halfway leaves its temporary file; the next start removes it and nothing
// else.
TEST_F(SetupTest, TemporaryFilesOfAKilledWriterGoAtTheNextStart) {
  write_file(state_file(), R"({"overlayOff":true})");
  write_file(folder / "notes.txt", "mine");
  write_file(folder / "state.json.bak", "mine");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // No byte may be written: the writer dies of SIGXFSZ after making its temporary file.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &none);
    std::signal(SIGXFSZ, SIG_DFL);
    write_file_atomically(state_file(), R"({"overlayOff":false})");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the writer was not killed";
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
  ASSERT_EQ(entries, 4u) << "the killed writer left no temporary file";

  ASSERT_TRUE(start().ok());
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"notes.txt", "state.json", "state.json.bak"}));
  EXPECT_TRUE(saved().overlayOff);
}

TEST_F(SetupTest, WindowOrTrayFailureIsReturned) {
  host.fail_window_creation("no display");
  auto error = start();
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.error(), "no display");
  EXPECT_FALSE(host.tray());

  fakes::FakeHost other;
  other.fail_tray_creation("no tray");
  auto app2 = std::make_shared<App>(other);
  app2->icon = tiny_icon();
  auto tray_error = setup_without_threads(app2, folder);
  ASSERT_FALSE(tray_error.ok());
  EXPECT_EQ(tray_error.error(), "no tray");
}

TEST_F(SetupTest, QuitArgumentQuitsARunningInstanceAndStartsNothingAlone) {
  ASSERT_TRUE(start().ok());
  // Only the exact argument counts; anything else shows the main window as before.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"tolvenar", "--QUIT"}, {"tolvenar", "--quit=1"}, {"tolvenar", "quit"}, {"tolvenar"}}) {
    host.hide("main");
    on_second_instance(app, args, "/");
    EXPECT_TRUE(host.window("main")->visible) << args.back();
    EXPECT_FALSE(host.quit_code()) << args.back();
  }
  on_second_instance(app, {"tolvenar", "--hidden", "--quit"}, "/");
  EXPECT_EQ(host.quit_code(), 0);

  // With no instance running, such a launch quits at once and sets nothing up.
  fakes::FakeHost alone;
  auto app2 = std::make_shared<App>(alone);
  app2->icon = tiny_icon();
  ASSERT_TRUE(setup_without_threads(app2, folder, {"tolvenar", "--quit"}).ok());
  EXPECT_EQ(alone.quit_code(), 0);
  EXPECT_TRUE(alone.window_labels().empty());
  EXPECT_FALSE(alone.tray());
}

TEST(AutostartSupported, FalseWheneverFlatpakIdIsSet) {
  unsetenv("FLATPAK_ID");
  EXPECT_TRUE(autostart_supported());
  setenv("FLATPAK_ID", "", 1);
  EXPECT_FALSE(autostart_supported());
  setenv("FLATPAK_ID", "com.tolvenar.app", 1);
  EXPECT_FALSE(autostart_supported());
  unsetenv("FLATPAK_ID");
}

TEST(ConfigFolder, IsTheUserConfigFolderWithTheIdentifier) {
  EXPECT_EQ(config_folder().filename(), "com.tolvenar.app");
}

// ---- close to tray ----

using CloseToTrayTest = ShellTest;

TEST_F(CloseToTrayTest, FirstCloseHidesAndHintsOnceLaterClosesOnlyHide) {
  ASSERT_TRUE(start().ok());
  EXPECT_FALSE(host.request_close("main"));
  ASSERT_TRUE(host.window("main"));
  EXPECT_FALSE(host.window("main")->visible);
  EXPECT_EQ(
      host.notifications(),
      (std::vector<fakes::Notification>{
          {"Tolvenar is still running",
           "It's in the tray, so you'll hear about new patches. Right-click the icon to quit."}}));
  EXPECT_TRUE(parse_saved(read_file(state_file()))->trayHintShown);

  // Hidden already: cancelled again, the file rewritten, no second hint.
  std::filesystem::remove(state_file());
  EXPECT_FALSE(host.request_close("main"));
  EXPECT_TRUE(std::filesystem::exists(state_file()));
  EXPECT_EQ(host.notifications().size(), 1u);

  // The flag lasts across runs.
  fakes::FakeHost next;
  auto app2 = std::make_shared<App>(next);
  app2->icon = tiny_icon();
  ASSERT_TRUE(setup_without_threads(app2, folder).ok());
  next.set_window_event_handler([app2](const std::string& label, host::WindowEvent& event) {
    on_window_event(app2, label, event);
  });
  next.request_close("main");
  EXPECT_TRUE(next.notifications().empty());
}

TEST_F(CloseToTrayTest, HintShowsEvenWithNotificationsOffAndOtherWindowsClose) {
  write_file(state_file(), R"({"notificationsOff":true})");
  ASSERT_TRUE(start().ok());
  host::WindowSettings companion;
  companion.label = "companion";
  companion.page = "companion.html";
  ASSERT_TRUE(host.create_window(companion).ok());
  EXPECT_TRUE(host.request_close("companion"));
  EXPECT_FALSE(host.window("companion"));
  EXPECT_TRUE(host.notifications().empty());
  host.request_close("main");
  EXPECT_EQ(host.notifications().size(), 1u);
}

TEST_F(CloseToTrayTest, WithoutAnIconClosingMinimizesUntilAPanelShowsOne) {
  ASSERT_TRUE(start().ok());
  end_tray_grace(app);  // long after start-up
  host.set_tray_icon_shown(false);
  // The tray's menu is offered from the main window instead.
  EXPECT_TRUE(host.window("main")->tray_menu);
  EXPECT_TRUE(host.window("main")->visible);
  EXPECT_FALSE(host.window("main")->minimized);

  for (int close = 0; close < 2; ++close) {
    EXPECT_FALSE(host.request_close("main"));
    auto main = host.window("main");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->minimized);
  }
  // No hint of an icon that is not there, and the hint is kept for when there is one.
  EXPECT_TRUE(host.notifications().empty());
  EXPECT_FALSE(std::filesystem::exists(state_file()));
  EXPECT_FALSE(saved().trayHintShown);

  // A panel appears: the menu leaves the window and closing hides to the tray again.
  host.set_tray_icon_shown(true);
  EXPECT_FALSE(host.window("main")->tray_menu);
  EXPECT_FALSE(host.request_close("main"));
  EXPECT_FALSE(host.window("main")->visible);
  EXPECT_EQ(host.notifications().size(), 1u);
  EXPECT_TRUE(parse_saved(read_file(state_file()))->trayHintShown);

  // The panel goes while the window is hidden: it comes back minimized, with the menu.
  host.set_tray_icon_shown(false);
  auto main = host.window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->minimized);
  EXPECT_TRUE(main->tray_menu);
}

TEST_F(CloseToTrayTest, HiddenStartIsShownMinimizedOnlyWhereNoIconIsShown) {
  ASSERT_TRUE(start({"tolvenar", "--hidden"}).ok());
  host.set_tray_icon_shown(true);
  EXPECT_FALSE(host.window("main")->visible);
  EXPECT_FALSE(host.window("main")->tray_menu);

  fakes::FakeHost bare;
  auto app2 = std::make_shared<App>(bare);
  app2->icon = tiny_icon();
  ASSERT_TRUE(setup_without_threads(app2, folder, {"tolvenar", "--hidden"}).ok());
  EXPECT_FALSE(bare.window("main")->visible);
  bare.set_tray_icon_shown(false);
  end_tray_grace(app2);
  auto main = bare.window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->minimized);
  EXPECT_FALSE(main->focused);
  EXPECT_TRUE(main->tray_menu);
}

TEST_F(CloseToTrayTest, MainWindowEndsWhereATrayThereFromTheStartWouldHaveLeftIt) {
  // What happens, in order: the desktop's answers, the end of the start-up grace, and what
  // the user does.
  enum Step { NoIcon, Icon, GraceEnds, UserCloses, UserRestores, UserMinimizes, SecondLaunch };
  enum Place { Hidden, Minimized, OnScreen };
  struct Case {
    const char* name;
    bool hidden_start;
    std::vector<Step> steps;
    Place main;  // where the main window is at the end
  };
  const Case cases[] = {
      {"hidden, no panel yet within the grace", true, {NoIcon}, Hidden},
      {"hidden, a panel within the grace", true, {NoIcon, Icon, GraceEnds}, Hidden},
      {"hidden, no panel by the grace's end", true, {NoIcon, GraceEnds}, Minimized},
      {"hidden, a panel after the grace", true, {NoIcon, GraceEnds, Icon}, Hidden},
      {"hidden, a panel that comes back", true, {Icon, GraceEnds, NoIcon, Icon}, Hidden},
      {"hidden, a panel gone and back within the grace",
       true,
       {Icon, NoIcon, Icon, GraceEnds},
       Hidden},
      {"hidden, no answer by the grace's end", true, {GraceEnds}, Hidden},
      {"visible, a panel after the grace", false, {NoIcon, GraceEnds, Icon}, OnScreen},
      {"visible, closed with no panel yet", false, {NoIcon, UserCloses, Icon, GraceEnds}, Hidden},
      {"restored by the user", true, {NoIcon, GraceEnds, UserRestores, Icon}, OnScreen},
      {"restored, then minimized by the user",
       true,
       {NoIcon, GraceEnds, UserRestores, UserMinimizes, Icon},
       Minimized},
      {"shown by a second launch, then minimized by the user",
       true,
       {NoIcon, GraceEnds, SecondLaunch, UserMinimizes, Icon},
       Minimized},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::FakeHost desktop;
    auto shell = std::make_shared<App>(desktop);
    shell->icon = tiny_icon();
    desktop.set_window_event_handler([shell](const std::string& label, host::WindowEvent& event) {
      on_window_event(shell, label, event);
    });
    const TempDir files("tolvenar-tray-case");
    std::vector<std::string> args = {"tolvenar"};
    if (c.hidden_start) args.push_back("--hidden");
    ASSERT_TRUE(setup_without_threads(shell, files.path(), args).ok());
    for (Step step : c.steps) {
      switch (step) {
        case NoIcon:
        case Icon:
          desktop.set_tray_icon_shown(step == Icon);
          break;
        case GraceEnds:
          end_tray_grace(shell);
          break;
        case UserCloses:
          desktop.request_close("main");
          break;
        case UserRestores:
          desktop.restore_by_user("main");
          break;
        case UserMinimizes:
          desktop.minimize("main");
          break;
        case SecondLaunch:
          on_second_instance(shell, {"tolvenar"}, "/");
          break;
      }
    }
    const auto main = desktop.window("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(!main->visible ? Hidden : main->minimized ? Minimized : OnScreen, c.main);
    // Going back to the tray is no close: no hint.
    EXPECT_TRUE(desktop.notifications().empty());
  }
}

TEST_F(CloseToTrayTest, UnwritableFileHintsEveryRun) {
  ASSERT_TRUE(start().ok());
  // A folder where the file should be makes every write fail.
  std::filesystem::create_directory(state_file());
  host.request_close("main");
  EXPECT_EQ(host.notifications().size(), 1u);
  EXPECT_TRUE(saved().trayHintShown);  // in memory for the rest of the run
  host.request_close("main");
  EXPECT_EQ(host.notifications().size(), 1u);
}

}  // namespace
}  // namespace tolvenar::testing

namespace tolvenar::testing {
namespace {

// The user's configuration folder of this test program is a temporary one, set before
// anything reads (and caches) it.
const TempDir USER_CONFIG_HOME("tolvenar-user-config");
const std::filesystem::path USER_CONFIG = [] {
  setenv("XDG_CONFIG_HOME", USER_CONFIG_HOME.path().c_str(), 1);
  return USER_CONFIG_HOME.path();
}();

TEST(FillSiteOrigin, PutsTheOriginIntoTheLoaderPagesMetaElement) {
  const std::string page =
      "<head><meta name=\"tolvenar-site\" content=\"https://tolvenar.app\"></head>";
  EXPECT_EQ(fill_site_origin(page, "https://localhost:8443"),
            "<head><meta name=\"tolvenar-site\" content=\"https://localhost:8443\"></head>");
  EXPECT_EQ(fill_site_origin(page, "https://a\"b<c&d"),
            "<head><meta name=\"tolvenar-site\" content=\"https://a&quot;b&lt;c&amp;d\"></head>");
  EXPECT_EQ(fill_site_origin("<p>no meta</p>", "https://x"), "<p>no meta</p>");
}

// The installed setup step starts the real background threads, which are never joined and
// keep the application handle (and with it the host) for the rest of the process: the host
// is never destroyed, and this test program ends the way the program does (see main below).
TEST(InstalledShell, InstalledHandlersRunTheShell) {
  static auto& host = *new fakes::FakeHost;
  host::AppConfig config;
  config.args = {"tolvenar", "--hidden"};
  config.default_icon = tiny_icon();
  config.larger_icons = {host::Image{std::vector<std::uint8_t>(8 * 8 * 4, 255), 8, 8}};
  config.serve_asset = [](const std::string& path) -> std::optional<host::AppConfig::Asset> {
    host::AppConfig::Asset asset;
    asset.content_type = path == "/icon.png" ? "image/png" : "text/html";
    asset.body = "<meta name=\"tolvenar-site\" content=\"https://tolvenar.app\">";
    return asset;
  };
  install_app(config);
  set_site_config({"https://localhost:9", ""});
  EXPECT_EQ(config.serve_asset("/index.html")->body,
            "<meta name=\"tolvenar-site\" content=\"https://localhost:9\">");
  EXPECT_EQ(config.serve_asset("/icon.png")->body,
            "<meta name=\"tolvenar-site\" content=\"https://tolvenar.app\">");

  // Before the setup step nothing is handled.
  host::PageCommand early;
  early.name = "take_augment";
  early.payload = R"({"id":1})";
  EXPECT_FALSE(config.on_command(early));

  ASSERT_EQ(config_folder(), USER_CONFIG / "com.tolvenar.app");
  ASSERT_TRUE(config.setup(host).ok());
  ASSERT_TRUE(host.window("main"));
  // The tray shows the default icon and offers its larger sizes beside it.
  ASSERT_TRUE(host.tray());
  EXPECT_EQ(host.tray()->icon.width, 4u);
  ASSERT_EQ(host.tray()->larger_icons.size(), 1u);
  EXPECT_EQ(host.tray()->larger_icons[0].width, 8u);
  EXPECT_FALSE(host.window("main")->visible);
  host.set_window_event_handler(config.on_window_event);
  host.set_command_handler(config.on_command);
  EXPECT_EQ(host.send_command("share", "share_choice", R"({"enabled":false})"), "resolve:null");
  config.on_second_instance({"tolvenar"}, "/");
  EXPECT_TRUE(host.window("main")->visible);
  EXPECT_FALSE(host.request_close("main"));
  EXPECT_FALSE(host.window("main")->visible);
  EXPECT_TRUE(std::filesystem::exists(USER_CONFIG / "com.tolvenar.app" / "state.json"));
  EXPECT_TRUE(std::filesystem::exists(USER_CONFIG / "com.tolvenar.app" / "sharing.json"));
}

}  // namespace
}  // namespace tolvenar::testing

// The background threads the installed shell starts are still in a cycle when the tests end:
// like the program, end the process without running static destructors under their feet.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int code = RUN_ALL_TESTS();
  std::fflush(nullptr);
  std::_Exit(code);
}
