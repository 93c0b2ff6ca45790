// The window-state store's file.
#include "host/gtk/window_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "net/files.h"
#include "support.h"
#include "support/fifo.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tolvenar::host::gtk {
namespace {

TEST(WindowStateFile, RoundTripsAndDropsMalformedEntries) {
  std::map<std::string, WindowGeometry> entries = {
      {"main", {-1920, 40, 1360, 860, true, true, false}},
      {"overlay", {24, 120, 290, 560, false, false, true}}};
  EXPECT_EQ(WindowStateStore::parse(WindowStateStore::serialize(entries)), entries);

  const std::string text = R"({
    "good": {"x": 1, "y": 2, "width": 3, "height": 4, "maximized": false,
             "decorated": true, "fullscreen": false},
    "no_flag": {"x": 1, "y": 2, "width": 3, "height": 4, "maximized": false,
                "decorated": true},
    "string_size": {"x": 1, "y": 2, "width": "3", "height": 4, "maximized": false,
                    "decorated": true, "fullscreen": false},
    "zero_size": {"x": 1, "y": 2, "width": 0, "height": 4, "maximized": false,
                  "decorated": true, "fullscreen": false},
    "not_object": 5})";
  auto parsed = WindowStateStore::parse(text);
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed["good"], (WindowGeometry{1, 2, 3, 4, false, true, false}));
  EXPECT_TRUE(WindowStateStore::parse("[]").empty());
  EXPECT_TRUE(WindowStateStore::parse("{").empty());
}

TEST(WindowStateFile, SaveWritesWholeFileAndKeepsEntriesOfWindowsNotOpened) {
  const test_support::TempDir scratch("tolvenar-window-state");
  const std::filesystem::path dir = scratch / "nested";
  WindowStateStore store;
  store.load(dir);  // nothing there yet
  EXPECT_FALSE(store.find("main"));
  store.put("main", {10, 20, 300, 400, false, true, false});
  store.put("share", {1, 2, 460, 560, false, true, false});
  ASSERT_TRUE(store.save());

  WindowStateStore again;
  again.load(dir);
  again.put("main", {11, 21, 301, 401, true, true, false});
  ASSERT_TRUE(again.save());
  WindowStateStore third;
  third.load(dir);
  EXPECT_EQ(third.find("main"), (WindowGeometry{11, 21, 301, 401, true, true, false}));
  EXPECT_EQ(third.find("share"), (WindowGeometry{1, 2, 460, 560, false, true, false}));
  // Only the file itself is left: the temporary one was renamed over it.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(entry.path().filename(), ".window-state.json");
    ++files;
  }
  EXPECT_EQ(files, 1);
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The file goes through the program's one writer: private file in a private new folder, never
// written through a link someone placed at its name or at a name a temporary file once had.
TEST(WindowStateFile, SavedPrivatelyAndNeverThroughALink) {
  const test_support::TempDir scratch("tolvenar-window-state");
  const std::filesystem::path dir = scratch / "config";
  const std::filesystem::path file = dir / WindowStateStore::kFileName;
  const std::filesystem::path victim = scratch.write("victim", "keep");
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
  std::filesystem::create_symlink(victim, file);
  std::filesystem::create_symlink(victim, file.string() + ".tmp-" + std::to_string(::getpid()));
  WindowStateStore store;
  store.load(dir);
  store.put("main", {10, 20, 300, 400, false, true, false});
  ASSERT_TRUE(store.save());
  EXPECT_EQ(test_support::read_file(victim), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(mode_of(file), 0600u);

  const std::filesystem::path fresh = scratch / "new" / "config";
  WindowStateStore other;
  other.load(fresh);
  other.put("main", {10, 20, 300, 400, false, true, false});
  ASSERT_TRUE(other.save());
  EXPECT_EQ(mode_of(scratch / "new"), 0700u);
  EXPECT_EQ(mode_of(fresh), 0700u);
  EXPECT_EQ(mode_of(fresh / WindowStateStore::kFileName), 0600u);
}

// A file longer than the bound on settings files counts as nothing stored, even when it
// holds valid entries; one of exactly the bound is read.
TEST(WindowStateFile, AFileLongerThanTheBoundIsNothingStored) {
  const test_support::TempDir scratch("tolvenar-window-state");
  const std::filesystem::path file = scratch / WindowStateStore::kFileName;
  const std::string text =
      WindowStateStore::serialize({{"main", {10, 20, 300, 400, false, true, false}}});
  for (const std::size_t size : {SETTINGS_FILE_LIMIT, SETTINGS_FILE_LIMIT + 1}) {
    test_support::write_file(file, text + std::string(size - text.size(), ' '));
    WindowStateStore store;
    store.load(scratch.path());
    EXPECT_EQ(store.find("main").has_value(), size == SETTINGS_FILE_LIMIT) << size;
  }
}

// A compact file just inside the bound, whose entries would come out longer than the bound in
// the store's own layout, is kept as it is when every label is kept (no labels given): the
// next start still finds every window, and the standard error stream names the file.
TEST(WindowStateFile, NeverWritesAFileItsReaderRefuses) {
  const test_support::TempDir scratch("tolvenar-window-state");
  const std::filesystem::path file = scratch / WindowStateStore::kFileName;
  std::string compact = "{";
  for (int i = 0; i < 9000; ++i) {
    compact += (i ? "," : "") + std::string("\"w") + std::to_string(i) +
               "\":{\"x\":1,\"y\":2,\"width\":3,\"height\":4,\"maximized\":false,"
               "\"decorated\":true,\"fullscreen\":false}";
  }
  compact += "}";
  ASSERT_LE(compact.size(), SETTINGS_FILE_LIMIT);
  test_support::write_file(file, compact);
  WindowStateStore store;
  store.load(scratch.path());
  ASSERT_TRUE(store.find("w8999"));
  store.put("main", {10, 20, 300, 400, false, true, false});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(store.save());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(file.string()), std::string::npos) << said;
  EXPECT_EQ(test_support::read_file(file), compact);
  WindowStateStore next;
  next.load(scratch.path());
  EXPECT_TRUE(next.find("w8999"));
}

// A FIFO as the file counts as nothing stored, at once.
TEST(WindowStateFile, AFifoIsNothingStored) {
  const test_support::TempDir scratch("tolvenar-window-state");
  const std::filesystem::path file = scratch / WindowStateStore::kFileName;
  test_support::make_fifo(file);
  WindowStateStore store;
  const auto loaded = test_support::returns_within(
      [&] {
        store.load(scratch.path());
        return true;
      },
      file);
  ASSERT_TRUE(loaded) << "loading a FIFO hung";
  EXPECT_FALSE(store.find("main"));
}

}  // namespace
}  // namespace tolvenar::host::gtk
