#include "app/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/fifo.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tolvenar {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

Saved with(auto change) {
  Saved s;
  change(s);
  return s;
}

struct LoadCase {
  const char* name;
  std::string bytes;
  Saved expected;
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class LoadSaved : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadSaved, ReadsOrFallsBackToDefaults) {
  const LoadCase& c = GetParam();
  TempDir dir;
  write_file(dir.path() / "state.json", c.bytes);
  EXPECT_EQ(load_saved(dir.path() / "state.json"), c.expected);
}

const Saved kDefaults;

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadSaved,
    testing::Values(
        LoadCase{"empty", "", kDefaults}, LoadCase{"blank", "  \n\t\r ", kDefaults},
        LoadCase{"bom", "\xEF\xBB\xBF{\"overlayOff\": true}", kDefaults},
        LoadCase{"null", "null", kDefaults}, LoadCase{"number", "42", kDefaults},
        LoadCase{"string", "\"x\"", kDefaults}, LoadCase{"true", "true", kDefaults},
        LoadCase{"one_flag", "{\"overlayOff\": true}", with([](Saved& s) { s.overlayOff = true; })},
        LoadCase{"flag_null", "{\"overlayOff\": null}", kDefaults},
        LoadCase{"flag_number", "{\"overlayOff\": 1}", kDefaults},
        LoadCase{"flag_string", "{\"overlayOff\": \"true\"}", kDefaults},
        LoadCase{"string_null_and_flag", "{\"livePatch\": null, \"companionOff\": true}",
                 with([](Saved& s) { s.companionOff = true; })},
        LoadCase{"string_number", "{\"livePatch\": 14}", kDefaults},
        LoadCase{"string_bool", "{\"lastPath\": true}", kDefaults},
        LoadCase{"string_object", "{\"lastPath\": {}}", kDefaults},
        LoadCase{"duplicate_key", "{\"overlayOff\": true, \"overlayOff\": true}", kDefaults},
        LoadCase{"duplicate_string_key", "{\"lastPath\": \"/a\", \"lastPath\": null}", kDefaults},
        LoadCase{"unknown_keys_skipped",
                 "{\"OverlayOff\": true, \"x\": {\"overlayOff\": [1, {\"a\": null}]}, "
                 "\"y\": [[]], \"z\": 1.5e3, \"pbeBuild\": \"PBE-1\"}",
                 with([](Saved& s) { s.pbeBuild = "PBE-1"; })},
        LoadCase{"nested_known_names_do_not_count",
                 "{\"x\": {\"overlayOff\": true}, \"overlayOff\": false}", kDefaults},
        LoadCase{"array_four", "[\"14.3\", null, \"/tier-list\", true]", with([](Saved& s) {
                   s.livePatch = "14.3";
                   s.lastPath = "/tier-list";
                   s.trayHintShown = true;
                 })},
        LoadCase{"array_empty", "[]", kDefaults},
        LoadCase{"array_ten", "[null,null,null,false,false,false,false,false,false,true]",
                 with([](Saved& s) { s.companionOff = true; })},
        LoadCase{"array_eleven", "[null,null,null,false,false,false,false,false,false,false,false]",
                 kDefaults},
        LoadCase{"array_flag_wrong_type", "[null,null,null,\"yes\"]", kDefaults},
        LoadCase{"array_nested", "[[\"14.3\"]]", kDefaults},
        LoadCase{"trailing_comma", "{\"overlayOff\": true,}", kDefaults},
        LoadCase{"second_value", "{\"overlayOff\": true} {}", kDefaults},
        LoadCase{"trailing_garbage", "{\"overlayOff\": true}x", kDefaults},
        LoadCase{"trailing_space", "{\"overlayOff\": true}\n  ",
                 with([](Saved& s) { s.overlayOff = true; })},
        LoadCase{"invalid_utf8", "{\"lastPath\": \"/\xC3\x28\"}", kDefaults},
        LoadCase{"invalid_escape", "{\"lastPath\": \"/\\q\"}", kDefaults},
        LoadCase{"lone_surrogate", "{\"lastPath\": \"\\ud800\"}", kDefaults},
        LoadCase{"escapes_decoded", "{\"lastPath\": \"/a\\\"b\\u00e9\\/\"}",
                 with([](Saved& s) { s.lastPath = "/a\"b\xC3\xA9/"; })},
        // A text longer than any the program remembers reads as absent, alone: the rest of
        // the record stays. One at the bound is kept.
        LoadCase{"texts_over_the_bound_dropped",
                 "{\"livePatch\": \"" + std::string(REMEMBERED_TEXT_LIMIT + 1, '1') +
                     "\", \"pbeBuild\": \"" + std::string(REMEMBERED_TEXT_LIMIT, '2') +
                     "\", \"lastPath\": \"/" + std::string(400'000, 'a') +
                     "\", \"overlayRight\": true}",
                 with([](Saved& s) {
                   s.pbeBuild = std::string(REMEMBERED_TEXT_LIMIT, '2');
                   s.overlayRight = true;
                 })},
        // The bound is on the text, not on its escaped form in the file.
        LoadCase{"escaped_text_at_the_bound_kept",
                 [] {
                   std::string text = "[null, null, \"";
                   for (std::size_t i = 0; i < REMEMBERED_TEXT_LIMIT / 2; ++i) text += "\\u00e9";
                   return text + "\"]";
                 }(),
                 with([](Saved& s) {
                   s.lastPath.emplace();
                   for (std::size_t i = 0; i < REMEMBERED_TEXT_LIMIT / 2; ++i)
                     *s.lastPath += "\xC3\xA9";
                 })}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST(LoadSavedFile, MissingFileOrFolderGivesDefaults) {
  TempDir dir;
  EXPECT_EQ(load_saved(dir.path() / "state.json"), kDefaults);
  EXPECT_EQ(load_saved(dir.path()), kDefaults);  // a folder cannot be read as a file
}

// Something other than a regular file at the settings path is unreadable: the defaults
// apply at once, start-up never waits on a FIFO or a device.
TEST(LoadSavedFile, NotARegularFileGivesDefaultsWithoutWaiting) {
  TempDir dir;
  const fs::path file = dir / "state.json";
  test_support::make_fifo(file);
  auto loaded = test_support::returns_within([&] { return load_saved(file); }, file);
  ASSERT_TRUE(loaded) << "loading a FIFO hung";
  EXPECT_EQ(*loaded, kDefaults);

  fs::remove(file);
  fs::create_symlink("/dev/null", file);
  EXPECT_EQ(load_saved(file), kDefaults);
}

// A "state.json" longer than the bound on settings files is unreadable (defaults), even
// when it holds a valid record; one of exactly the bound still loads.
TEST(LoadSavedFile, AFileFarLongerThanAnyRealOneGivesDefaults) {
  TempDir dir;
  const fs::path file = dir / "state.json";
  const std::string record = R"({"lastPath": "/tier-list", "overlayOff": true})";
  write_file(file, record + std::string(SETTINGS_FILE_LIMIT - record.size(), ' '));
  const Saved expected = with([](Saved& s) {
    s.lastPath = "/tier-list";
    s.overlayOff = true;
  });
  EXPECT_EQ(load_saved(file), expected);
  write_file(file, record + std::string(SETTINGS_FILE_LIMIT + 1 - record.size(), ' '));
  EXPECT_EQ(load_saved(file), kDefaults);
}

TEST(SerializeSaved, DefaultsLayoutIsByteExact) {
  EXPECT_EQ(serialize_saved(Saved{}),
            "{\n"
            "  \"livePatch\": null,\n"
            "  \"pbeBuild\": null,\n"
            "  \"lastPath\": null,\n"
            "  \"trayHintShown\": false,\n"
            "  \"notificationsOff\": false,\n"
            "  \"overlayOff\": false,\n"
            "  \"overlayRight\": false,\n"
            "  \"overlayAllGame\": false,\n"
            "  \"overlayHintShown\": false,\n"
            "  \"companionOff\": false\n"
            "}");
}

TEST(SerializeSaved, EscapesAndKeepsUtf8) {
  Saved s;
  s.livePatch = "14.3";
  s.lastPath = "/champions/\"caf\xC3\xA9\"\\x/\n\x01";
  s.overlayRight = true;
  const std::string bytes = serialize_saved(s).value();
  EXPECT_NE(bytes.find("\"livePatch\": \"14.3\",\n"), std::string::npos);
  EXPECT_NE(bytes.find("\"lastPath\": \"/champions/\\\"caf\xC3\xA9\\\"\\\\x/\\n\\u0001\",\n"),
            std::string::npos)
      << bytes;
  EXPECT_NE(bytes.find("\"overlayRight\": true,\n"), std::string::npos);
  EXPECT_EQ(parse_saved(bytes), s);  // reads back equal
}

TEST(SerializeSaved, InvalidUtf8IsAnErrorNotAFile) {
  Saved s;
  s.lastPath = "/\xFF";
  EXPECT_FALSE(serialize_saved(s).has_value());
}

TEST(UpdateSaved, WritesWholeFileEveryTimeAndReturnsTheChangeResult) {
  TempDir dir;
  Store store;
  store.path = dir.path() / "state.json";

  bool old = update_saved(store, [](Saved& s) { return std::exchange(s.trayHintShown, true); });
  EXPECT_FALSE(old);
  EXPECT_EQ(load_saved(store.path).trayHintShown, true);

  // Same value again still rewrites the file.
  fs::remove(store.path);
  old = update_saved(store, [](Saved& s) { return std::exchange(s.trayHintShown, true); });
  EXPECT_TRUE(old);
  EXPECT_EQ(read_file(store.path), serialize_saved(store.saved).value());

  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

TEST(UpdateSaved, SettersNegateTheirArgument) {
  TempDir dir;
  Store store;
  store.path = dir.path() / "state.json";
  set_companion_enabled(store, false);
  set_notifications_enabled(store, false);
  set_overlay_enabled(store, false);
  Saved on_disk = load_saved(store.path);
  EXPECT_TRUE(on_disk.companionOff);
  EXPECT_TRUE(on_disk.notificationsOff);
  EXPECT_TRUE(on_disk.overlayOff);
  set_overlay_enabled(store, true);
  EXPECT_FALSE(load_saved(store.path).overlayOff);
  EXPECT_TRUE(store.saved.companionOff);
}

TEST(UpdateSaved, ReadOnlyFileIsNotReplaced) {
  // The change holds for the rest of the run; the file keeps the old record. This also
  // holds for root: the store itself refuses to rename over a read-only file.
  TempDir dir;
  Store store;
  store.path = dir.path() / "state.json";
  write_file(store.path, "{\"overlayOff\": true}");
  ::chmod(store.path.c_str(), 0444);
  set_overlay_enabled(store, true);
  EXPECT_FALSE(store.saved.overlayOff);
  EXPECT_EQ(read_file(store.path), "{\"overlayOff\": true}");
  EXPECT_TRUE(load_saved(store.path).overlayOff);  // gone after a restart
}

// The file is the user's alone, and a link put in its place is replaced, never written
// through.
TEST(UpdateSaved, WritesAPrivateFileAndNeverThroughALink) {
  TempDir dir;
  Store store;
  store.path = dir.path() / "state.json";
  const fs::path victim = dir.path() / "victim";
  write_file(victim, "keep");
  fs::create_symlink(victim, store.path);
  set_overlay_enabled(store, false);
  EXPECT_FALSE(fs::is_symlink(store.path));
  EXPECT_EQ(read_file(victim), "keep");
  EXPECT_TRUE(load_saved(store.path).overlayOff);
  struct stat st {};
  ASSERT_EQ(::stat(store.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Bytes longer than the read bound would make the next start read defaults, so they are
// not written: the last good file stays byte for byte, and the record in memory keeps the
// change. A record of exactly the bound is written and reads back.
TEST(UpdateSaved, NeverWritesAFileItsReaderRefuses) {
  TempDir dir;
  Store store;
  store.path = dir.path() / "state.json";
  set_setting(store, &Saved::overlayRight, true);
  const std::string good = read_file(store.path);
  const std::size_t room = SETTINGS_FILE_LIMIT - serialize_saved(with([](Saved& s) {
                                                   s.overlayRight = true;
                                                   s.lastPath = "";
                                                 }))->size();

  const std::string over(room + 1, 'a');
  testing::internal::CaptureStderr();
  set_setting(store, &Saved::lastPath, std::optional(over));
  // One line says which file was not saved.
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(store.path.string()), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(said.back(), '\n');
  EXPECT_EQ(store.saved.lastPath, over);
  EXPECT_EQ(read_file(store.path), good);
  EXPECT_EQ(load_saved(store.path), with([](Saved& s) { s.overlayRight = true; }));

  set_setting(store, &Saved::lastPath, std::optional(std::string(room, 'a')));
  EXPECT_EQ(fs::file_size(store.path), SETTINGS_FILE_LIMIT);
  EXPECT_EQ(parse_saved(read_file(store.path)), store.saved);
}

TEST(UpdateSaved, MissingFolderIsIgnored) {
  TempDir dir;
  Store store;
  store.path = dir.path() / "absent" / "state.json";
  set_notifications_enabled(store, false);
  EXPECT_TRUE(store.saved.notificationsOff);
  EXPECT_FALSE(fs::exists(store.path));
}

TEST(UpdateSaved, ConcurrentUpdatesNeverInterleave) {
  TempDir dir;
  Store store;
  store.path = dir.path() / "state.json";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 50; ++i) {
        update_saved(store, [&](Saved& s) { s.lastPath = "/t" + std::to_string(t); });
      }
    });
  }
  for (auto& th : threads) th.join();
  // The file is one whole record: the last one written.
  EXPECT_EQ(parse_saved(read_file(store.path)), store.saved);
}

}  // namespace
}  // namespace tolvenar
