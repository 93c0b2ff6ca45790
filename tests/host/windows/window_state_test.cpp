// The window-state store's file.
#include "host/gtk/window_state.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support.h"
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

}  // namespace
}  // namespace tolvenar::host::gtk
