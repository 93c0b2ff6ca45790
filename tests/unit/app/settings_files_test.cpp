// The three settings files across a restart: a file written compactly just inside the read
// bound (by an older version, or by hand) holds more than the program ever keeps, and would
// grow past the bound in the program's own layout. What is loaded is brought inside the
// program's bounds, so a change the user makes afterwards is written and still there at the
// next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/sharing_state.h"
#include "app/store.h"
#include "host/gtk/window_state.h"
#include "net/files.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tolvenar {
namespace {

namespace fs = std::filesystem;
using host::gtk::WindowGeometry;
using host::gtk::WindowStateStore;

const std::vector<std::string> PROGRAM_WINDOWS = {"main", "companion", "overlay", "share"};

// "{" + `count` copies of `item(i)` joined by commas + "}", or the same in brackets.
std::string compact_list(char open, char close, int count,
                         const std::function<std::string(int)>& item) {
  std::string text(1, open);
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + item(i);
  return text + close;
}

struct SettingsFileCase {
  const char* name;
  const char* file;
  std::function<std::string()> compact;  // the file as found, within the bound
  // One run of the program: load the file from the folder, make the user's change, write.
  std::function<void(const fs::path& folder)> run_and_change;
  // The next start: what it loads shows the change and what the file held besides.
  std::function<void(const fs::path& folder)> check_after_restart;
};

const SettingsFileCase CASES[] = {
    {"state", "state.json",
     [] {
       // A last page as long as the bound allows, with a setting beside it.
       const std::string head = R"({"overlayRight":true,"lastPath":")";
       return head + std::string(SETTINGS_FILE_LIMIT - head.size() - 2, 'a') + "\"}";
     },
     [](const fs::path& folder) {
       Store store;
       store.path = folder / "state.json";
       store.saved = load_saved(store.path);
       EXPECT_TRUE(store.saved.overlayRight);
       EXPECT_FALSE(store.saved.lastPath);  // longer than any text the program remembers
       set_notifications_enabled(store, false);
     },
     [](const fs::path& folder) {
       const Saved saved = load_saved(folder / "state.json");
       EXPECT_TRUE(saved.notificationsOff);
       EXPECT_TRUE(saved.overlayRight);
     }},
    {"sharing", "sharing.json",
     [] {
       // Sharing on, with 120,000 ids sent: 960,038 bytes.
       return R"({"asked":true,"enabled":true,"sent":)" +
              compact_list('[', ']', 120'000, [](int i) { return std::to_string(1'000'000 + i); }) +
              "}";
     },
     [](const fs::path& folder) {
       sharing::Sharing record;
       record.path = folder / "sharing.json";
       record.state = sharing::load_share_state(record.path);
       ASSERT_TRUE(record.state.enabled);
       // The last ids the loop would have kept, oldest first.
       ASSERT_EQ(record.state.sent.size(), sharing::SENT_LIMIT);
       EXPECT_EQ(record.state.sent.front(), 1'000'000u + 120'000 - sharing::SENT_LIMIT);
       EXPECT_EQ(record.state.sent.back(), 1'000'000u + 119'999);
       // The user opts out.
       std::lock_guard lock(record.mutex);
       record.state.enabled = false;
       sharing::save_share_state(record);
     },
     [](const fs::path& folder) {
       const sharing::State state = sharing::load_share_state(folder / "sharing.json");
       EXPECT_TRUE(state.asked);
       EXPECT_FALSE(state.enabled);
       EXPECT_EQ(state.sent.size(), sharing::SENT_LIMIT);
     }},
    {"window-state", ".window-state.json",
     [] {
       // 9,500 labels of no window of the program's, then "main".
       const std::string geometry = R"({"x":1,"y":2,"width":300,"height":400,"maximized":false,)"
                                    R"("decorated":true,"fullscreen":false})";
       std::string text = compact_list(
           '{', '}', 9'500, [&](int i) { return "\"w" + std::to_string(i) + "\":" + geometry; });
       text.back() = ',';
       return text + R"("main":)" + geometry + "}";
     },
     [](const fs::path& folder) {
       WindowStateStore store;
       store.load(folder, PROGRAM_WINDOWS);
       EXPECT_FALSE(store.find("w0"));
       ASSERT_EQ(store.find("main"), (WindowGeometry{1, 2, 300, 400, false, true, false}));
       store.put("main", {1, 2, 1111, 400, false, true, false});  // main resized
       EXPECT_TRUE(store.save());
     },
     [](const fs::path& folder) {
       WindowStateStore store;
       store.load(folder, PROGRAM_WINDOWS);
       EXPECT_EQ(store.find("main"), (WindowGeometry{1, 2, 1111, 400, false, true, false}));
     }},
};

void PrintTo(const SettingsFileCase& c, std::ostream* out) { *out << c.name; }

class SettingsFileAcrossARestart : public testing::TestWithParam<SettingsFileCase> {};

TEST_P(SettingsFileAcrossARestart, AChangeAfterLoadingANearBoundFileLasts) {
  const SettingsFileCase& c = GetParam();
  const test_support::TempDir scratch("tolvenar-settings");
  const std::string compact = c.compact();
  ASSERT_LE(compact.size(), SETTINGS_FILE_LIMIT);
  test_support::write_file(scratch.path() / c.file, compact);

  testing::internal::CaptureStderr();
  c.run_and_change(scratch.path());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(test_support::read_file(scratch.path() / c.file), compact);
  c.check_after_restart(scratch.path());
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsFileAcrossARestart, testing::ValuesIn(CASES),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace tolvenar
