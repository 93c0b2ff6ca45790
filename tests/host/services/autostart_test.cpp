// Start at login against this run's temporary XDG_CONFIG_HOME.
#include "host/gtk/autostart.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "config/identity.h"
#include "support.h"
#include "support/files.h"

namespace tolvenar::host::gtk {
namespace {

using test_support::read_file;
using testing::scratch_dir;
using testing::spin_until;

// The query's answer; none when it failed.
std::optional<bool> answer(const Result<bool>& enabled) {
  return enabled.ok() ? std::optional<bool>(enabled.value()) : std::nullopt;
}

TEST(Autostart, EnableQueryDisableForTheCurrentUser) {
  const Autostart autostart = Autostart::for_current_user("com.tolvenar.app", "Tolvenar");
  const auto entry = scratch_dir() / "config" / "autostart" / "com.tolvenar.app.desktop";
  EXPECT_EQ(autostart.entry_path(), entry);

  EXPECT_EQ(answer(autostart.enabled()), std::optional<bool>(false));

  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_EQ(answer(autostart.enabled()), std::optional<bool>(true));
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  ASSERT_EQ(program.find_first_of(" \"'\\$%"), std::string::npos) << "plain build path expected";
  // The summary and the icon as the menu entry gives them, for desktops' autostart settings.
  EXPECT_EQ(read_file(entry),
            "[Desktop Entry]\nType=Application\nName=Tolvenar\nComment=" + std::string(SUMMARY) +
                "\nIcon=com.tolvenar.app\nTryExec=" + program + "\nExec=" + program +
                " --hidden\n");
  // Written like the settings files: private to the user, in a folder of the user's only.
  struct stat info {};
  ASSERT_EQ(stat(entry.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Enabling again rewrites the same entry.
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_EQ(answer(autostart.enabled()), std::optional<bool>(true));

  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(answer(autostart.enabled()), std::optional<bool>(false));
  EXPECT_TRUE(autostart.disable().ok());
}

TEST(Autostart, ExecLineQuoting) {
  const struct {
    const char* program;
    const char* exec;
  } cases[] = {
      {"/usr/bin/tolvenar", "/usr/bin/tolvenar --hidden"},
      {"/opt/My Apps/tolvenar", "\"/opt/My Apps/tolvenar\" --hidden"},
      {"/a/$HOME/b`c`", "\"/a/\\$HOME/b\\`c\\`\" --hidden"},
      {"/a/\"q\"\\b", "\"/a/\\\"q\\\"\\\\b\" --hidden"},
      {"/a/100%/t", "/a/100%%/t --hidden"},
      {"/a/it's", "\"/a/it's\" --hidden"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_line(c.program, {"--hidden"}), c.exec);
}

// Installed, the entry names the installed program, also while the running one was replaced
// by an upgrade or reached through a symbolic link in the prefix; anywhere else it names the
// running executable.
TEST(Autostart, LoginProgramIsTheInstalledOneWhenThatRuns) {
  const auto root = scratch_dir() / "login-program";
  const auto real_bin = root / "real" / "bin";
  const auto build = root / "build";
  std::filesystem::create_directories(real_bin);
  std::filesystem::create_directories(build);
  std::filesystem::create_directory_symlink(root / "real", root / "prefix");
  for (const auto& file : {real_bin / "tolvenar", build / "tolvenar", build / "odd (deleted)"})
    std::ofstream(file) << "#!/bin/sh\n";
  const std::string installed = (root / "prefix" / "bin" / "tolvenar").string();
  const std::string real = (real_bin / "tolvenar").string();
  const std::string built = (build / "tolvenar").string();

  const struct {
    std::string running, installed, expected;
  } cases[] = {
      {installed, installed, installed},
      // The kernel names the executable by its resolved path.
      {real, installed, installed},
      {real + " (deleted)", installed, installed},
      {installed + " (deleted)", installed, installed},
      {built, installed, built},
      {built + " (deleted)", installed, built},
      // A file whose name really ends that way is taken as it is.
      {(build / "odd (deleted)").string(), installed, (build / "odd (deleted)").string()},
      // Not installed where the build would put it.
      {built, (root / "none" / "bin" / "tolvenar").string(), built},
      {real, "", real},
  };
  for (const auto& c : cases)
    EXPECT_EQ(login_program(c.running, c.installed), c.expected) << c.running;
}

// The entry, read by GIO's own desktop-entry parser and launched, runs exactly the program
// with the single argument "--hidden", whatever characters its path holds; its TryExec names
// the same program, and it shows with the program's name, summary and icon.
TEST(Autostart, LaunchedEntryRunsTheProgramWithOnlyHidden) {
  const auto dir = scratch_dir() / "odd \"place\" $HOME `x` \\ (1)";
  std::filesystem::create_directories(dir);
  const auto program = dir / "tolvenar's app";
  const auto out = scratch_dir() / "launched.txt";
  {
    std::ofstream script(program);
    script << "#!/bin/sh\n{ printf '%s\\n' \"$0\" \"$#\"; printf '%s\\n' \"$@\"; } > '"
           << (out.string() + ".tmp") << "'\nmv '" << (out.string() + ".tmp") << "' '"
           << out.string() << "'\n";
  }
  chmod(program.c_str(), 0755);

  const Autostart autostart(scratch_dir() / "launch-config", "com.tolvenar.app", "Tolvenar",
                            program);
  ASSERT_TRUE(autostart.enable().ok());
  g_autoptr(GDesktopAppInfo) info =
      g_desktop_app_info_new_from_filename(autostart.entry_path().c_str());
  ASSERT_NE(info, nullptr) << read_file(autostart.entry_path());
  GError* error = nullptr;
  ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error))
      << (error ? error->message : "");
  ASSERT_TRUE(spin_until([&] { return std::filesystem::exists(out); }));
  EXPECT_EQ(read_file(out), program.string() + "\n1\n--hidden\n");

  // TryExec, which desktops check before they start the entry, reads back as the same path.
  g_autoptr(GKeyFile) file = g_key_file_new();
  const std::string entry = autostart.entry_path().string();
  ASSERT_TRUE(g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr));
  g_autofree gchar* try_exec = g_key_file_get_string(file, "Desktop Entry", "TryExec", nullptr);
  EXPECT_STREQ(try_exec, program.c_str());
  // What a desktop's autostart settings show of it.
  EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info)), "Tolvenar");
  EXPECT_STREQ(g_app_info_get_description(G_APP_INFO(info)), std::string(SUMMARY).c_str());
  GIcon* icon = g_app_info_get_icon(G_APP_INFO(info));
  ASSERT_NE(icon, nullptr);
  g_autofree gchar* icon_name = g_icon_to_string(icon);
  EXPECT_STREQ(icon_name, "com.tolvenar.app");
}

TEST(Autostart, SwitchedOffAndUnreadableEntries) {
  const auto config = scratch_dir() / "states-config";
  const Autostart autostart(config, "com.tolvenar.app", "Tolvenar", "/usr/bin/tolvenar");
  std::filesystem::create_directories(config / "autostart");
  const auto write = [&](const std::string& text) {
    std::ofstream(autostart.entry_path()) << text;
  };
  write(
      "[Desktop Entry]\nType=Application\nName=Tolvenar\nExec=/usr/bin/tolvenar --hidden\n"
      "Hidden=true\n");
  EXPECT_EQ(answer(autostart.enabled()), std::optional<bool>(false));
  write(
      "[Desktop Entry]\nType=Application\nName=Tolvenar\nExec=/usr/bin/tolvenar --hidden\n"
      "X-GNOME-Autostart-enabled=false\n");
  EXPECT_EQ(answer(autostart.enabled()), std::optional<bool>(false));
  // Enabling replaces a switched-off entry with ours.
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_EQ(answer(autostart.enabled()), std::optional<bool>(true));

  write("this is not a desktop entry");
  EXPECT_FALSE(autostart.enabled().ok());

  // A folder where the entry should be: no query answer, enable and disable fail.
  std::filesystem::remove(autostart.entry_path());
  std::filesystem::create_directories(autostart.entry_path() / "x");
  EXPECT_FALSE(autostart.enabled().ok());
  EXPECT_FALSE(autostart.enable().ok());
  EXPECT_FALSE(autostart.disable().ok());

  // Without a known program path there is nothing to start.
  const Autostart nowhere(config, "other", "Tolvenar", "");
  EXPECT_FALSE(nowhere.enable().ok());
}

}  // namespace
}  // namespace tolvenar::host::gtk
