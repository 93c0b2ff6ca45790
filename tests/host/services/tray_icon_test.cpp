// Whether the tray item names its icon. A panel that draws items by name alone (LXQt's) looks
// the name up in IconThemePath and the icon theme and shows an empty slot when it finds
// nothing; only an empty name makes it draw the pixmaps. The item lives in a program of its
// own, started with XDG data folders made here (GTK reads its icon theme's folders once per
// process), and is read over the bus as such a panel reads it.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fake_watcher.h"
#include "host/gtk/tray.h"
#include "support.h"

namespace tolvenar::host::gtk {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::FakeWatcher;
using testing::scratch_dir;
using testing::spin_until;

constexpr const char* kAppId = "com.tolvenar.app";

// The folders a program takes its icons from: $HOME, $XDG_DATA_HOME and $XDG_DATA_DIRS.
struct DataFolders {
  fs::path home, data_home;
  std::vector<fs::path> data_dirs;
};

// The file freedesktop.org's icon theme lookup finds for `name` in the hicolor theme (the theme
// every other one falls back to, where the program installs its icon), with `theme_path`
// searched first as the StatusNotifierItem protocol says: the theme's directories come from
// its first index.theme, each looked for in every base folder in order; then unthemed icons
// at the top of the base folders. None when there is no such file.
std::optional<fs::path> resolve_icon(const std::string& name, const std::string& theme_path,
                                     const DataFolders& folders) {
  std::vector<fs::path> bases;
  if (!theme_path.empty()) bases.push_back(theme_path);
  bases.push_back(folders.home / ".icons");
  bases.push_back(folders.data_home / "icons");
  for (const fs::path& dir : folders.data_dirs) bases.push_back(dir / "icons");
  std::vector<std::string> theme_dirs;
  for (const fs::path& base : bases) {
    g_autoptr(GKeyFile) index = g_key_file_new();
    g_key_file_set_list_separator(index, ',');
    const fs::path file = base / "hicolor" / "index.theme";
    if (!g_key_file_load_from_file(index, file.c_str(), G_KEY_FILE_NONE, nullptr)) continue;
    g_auto(GStrv) dirs =
        g_key_file_get_string_list(index, "Icon Theme", "Directories", nullptr, nullptr);
    for (gchar** dir = dirs; dir != nullptr && *dir != nullptr; ++dir) theme_dirs.push_back(*dir);
    break;
  }
  const char* extensions[] = {".png", ".svg", ".xpm"};
  for (const std::string& dir : theme_dirs)
    for (const fs::path& base : bases)
      for (const char* extension : extensions)
        if (fs::is_regular_file(base / "hicolor" / dir / (name + extension)))
          return base / "hicolor" / dir / (name + extension);
  for (const fs::path& base : bases)
    for (const char* extension : extensions)
      if (fs::is_regular_file(base / (name + extension))) return base / (name + extension);
  return std::nullopt;
}

void write_png(const fs::path& file) {
  fs::create_directories(file.parent_path());
  g_autoptr(GdkPixbuf) pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
  gdk_pixbuf_fill(pixels, 0x3366ccff);
  ASSERT_TRUE(gdk_pixbuf_save(pixels, file.c_str(), "png", nullptr, nullptr)) << file;
}

// The program holding the tray item, started with `folders`; it ends when its input closes.
class ItemProgram {
 public:
  explicit ItemProgram(const DataFolders& folders) {
    std::string data_dirs;
    for (const fs::path& dir : folders.data_dirs)
      data_dirs += (data_dirs.empty() ? "" : ":") + dir.string();
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, "HOME", folders.home.c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_DATA_HOME", folders.data_home.c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_DATA_DIRS", data_dirs.c_str(), TRUE);
    const char* argv[] = {TRAY_ITEM_PROGRAM, nullptr};
    GError* error = nullptr;
    started_ =
        g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), env, G_SPAWN_DO_NOT_REAP_CHILD,
                                 nullptr, nullptr, &pid_, &input_, nullptr, nullptr, &error);
    if (!started_) {
      start_error_ = error->message;
      g_error_free(error);
    }
    g_strfreev(env);
  }
  ~ItemProgram() { finish(); }
  ItemProgram(const ItemProgram&) = delete;
  ItemProgram& operator=(const ItemProgram&) = delete;

  bool started() const { return started_; }
  const std::string& start_error() const { return start_error_; }

  // Closes the program's input and waits for it to end; its wait status.
  int finish() {
    if (!started_ || finished_) return status_;
    finished_ = true;
    close(input_);
    waitpid(pid_, &status_, 0);
    g_spawn_close_pid(pid_);
    return status_;
  }

 private:
  bool started_ = false, finished_ = false;
  std::string start_error_;
  GPid pid_ = 0;
  int input_ = -1;
  int status_ = -1;
};

// The icon is named only when the icon theme has it where the desktop looks: installed for
// the user or under a system data folder. Run from its build folder, or installed under a
// prefix outside the data folders, the name is empty and a name-only panel draws the
// pixmaps, which the item offers in every case.
TEST(TrayIcon, NamedOnlyWhenTheDesktopsIconThemeHasIt) {
  const std::string icon_file = std::string("icons/hicolor/32x32/apps/") + kAppId + ".png";
  const struct {
    const char* where;
    const char* icon;  // under the case's folder; null: no icon anywhere
    bool named;
  } cases[] = {
      {"installed for the user", "data-home/", true},
      {"installed under a system data folder", "local/share/", true},
      {"run from its build folder", nullptr, false},
      {"installed under a prefix outside the data folders", "opt/share/", false},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    const fs::path root = scratch_dir() / "tray-icon" / std::to_string(++number);
    const DataFolders folders{
        root / "home", root / "data-home", {root / "local" / "share", root / "usr" / "share"}};
    // The hicolor theme's index, where its package puts it.
    const fs::path index = root / "usr" / "share" / "icons" / "hicolor" / "index.theme";
    fs::create_directories(index.parent_path());
    std::ofstream(index) << "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps,48x48/apps\n\n"
                            "[32x32/apps]\nSize=32\nContext=Applications\nType=Threshold\n\n"
                            "[48x48/apps]\nSize=48\nContext=Applications\nType=Threshold\n";
    fs::create_directories(folders.home);
    if (c.icon != nullptr) write_png(root / c.icon / icon_file);

    FakeWatcher watcher;
    ItemProgram program(folders);
    ASSERT_TRUE(program.started()) << program.start_error();
    ASSERT_TRUE(spin_until([&] { return !watcher.registered.empty(); }));

    GVariant* all = call(watcher.connection(), watcher.registered[0].service, Tray::kItemPath,
                         "org.freedesktop.DBus.Properties", "GetAll",
                         g_variant_new("(s)", "org.kde.StatusNotifierItem"));
    ASSERT_NE(all, nullptr);
    g_autoptr(GVariant) props = g_variant_get_child_value(all, 0);
    g_variant_unref(all);
    const char *name = nullptr, *theme_path = nullptr;
    ASSERT_TRUE(g_variant_lookup(props, "IconName", "&s", &name));
    ASSERT_TRUE(g_variant_lookup(props, "IconThemePath", "&s", &theme_path));
    EXPECT_STREQ(theme_path, "");
    if (c.named) {
      EXPECT_STREQ(name, kAppId);
      EXPECT_EQ(resolve_icon(name, theme_path, folders), root / c.icon / icon_file);
    } else {
      EXPECT_STREQ(name, "");
    }
    g_autoptr(GVariant) pixmaps =
        g_variant_lookup_value(props, "IconPixmap", G_VARIANT_TYPE("a(iiay)"));
    ASSERT_NE(pixmaps, nullptr);
    ASSERT_GE(g_variant_n_children(pixmaps), 1u);
    gint32 width = 0, height = 0;
    g_autoptr(GVariant) argb = nullptr;
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &argb);
    EXPECT_GT(width * height, 0);
    EXPECT_EQ(g_variant_n_children(argb), static_cast<gsize>(width) * height * 4);

    const int status = program.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
}  // namespace tolvenar::host::gtk
