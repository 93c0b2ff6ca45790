// The program's one atomic writer and its whole-file reader.
#include "net/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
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

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileAtomically, WritesPrivateWholeFilesAndNeverThroughALink) {
  TempDir dir;
  const fs::path file = dir / "state.json";

  ASSERT_TRUE(write_file_atomically(file, "{\n  \"a\": 1\n}"));
  EXPECT_EQ(read_file(file), "{\n  \"a\": 1\n}");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});

  // An older file readable by others is replaced by a private one.
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(write_file_atomically(file, "second"));
  EXPECT_EQ(read_file(file), "second");
  EXPECT_EQ(mode_of(file), 0600u);

  // A link placed at the name is replaced; what it points at is untouched.
  const fs::path victim = dir.write("victim", "keep");
  fs::remove(file);
  fs::create_symlink(victim, file);
  ASSERT_TRUE(write_file_atomically(file, "third"));
  EXPECT_FALSE(fs::is_symlink(file));
  EXPECT_EQ(read_file(file), "third");
  EXPECT_EQ(read_file(victim), "keep");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"state.json", "victim"}));

  // No folder: nothing is written, nothing created.
  EXPECT_FALSE(write_file_atomically(dir / "absent" / "state.json", "x"));
  EXPECT_FALSE(fs::exists(dir / "absent"));
}

TEST(ReadFileBytes, OnlyRegularFilesAndNeverWaits) {
  TempDir dir;
  const fs::path fifo = dir / "fifo";
  test_support::make_fifo(fifo);
  const fs::path regular = dir.write("regular", "bytes");
  const fs::path device_link = dir / "device";
  fs::create_symlink("/dev/null", device_link);
  const fs::path regular_link = dir / "link";
  fs::create_symlink(regular, regular_link);
  const struct {
    const char* what;
    fs::path path;
    std::optional<std::string> bytes;
  } cases[] = {
      {"a regular file", regular, "bytes"},
      {"an empty file", dir.write("empty", ""), ""},
      {"a link to a regular file", regular_link, "bytes"},
      {"missing", dir / "missing", std::nullopt},
      {"a folder", dir.path(), std::nullopt},
      {"a FIFO", fifo, std::nullopt},
      {"a device", device_link, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = test_support::returns_within([&] { return read_file_bytes(c.path); }, fifo);
    ASSERT_TRUE(read) << c.what << ": the read hung";
    EXPECT_EQ(*read, c.bytes) << c.what;
  }
}

// A file longer than the bound is none, whatever size it reports: a huge sparse file is
// turned away before any reading (2 GiB of holes, no disk used), and a kernel file that
// reports no size at all stops being read one byte past the bound.
TEST(ReadFileBytes, AFileLongerThanTheBoundIsNone) {
  TempDir dir;
  const fs::path sparse = dir.write("sparse", "{}");
  fs::resize_file(sparse, std::uintmax_t{2} << 30);
  const struct {
    const char* what;
    fs::path path;
    std::size_t limit;
    std::optional<std::size_t> size;  // of what is read; none: nothing
  } cases[] = {
      {"exactly the bound", dir.write("at", std::string(1000, 'x')), 1000, 1000},
      {"one byte more", dir.write("over", std::string(1001, 'x')), 1000, std::nullopt},
      {"empty, bound 0", dir.write("empty", ""), 0, 0},
      {"one byte, bound 0", dir.write("byte", "x"), 0, std::nullopt},
      {"2 GiB sparse", sparse, SETTINGS_FILE_LIMIT, std::nullopt},
      {"a kernel file", "/proc/self/maps", 16, std::nullopt},
  };
  for (const auto& c : cases) {
    for (const auto& read : {&read_file_bytes, &read_own_file_bytes}) {
      const std::optional<std::string> bytes = read(c.path, c.limit);
      EXPECT_EQ(bytes.has_value(), c.size.has_value()) << c.what;
      if (bytes && c.size) {
        EXPECT_EQ(bytes->size(), *c.size) << c.what;
      }
    }
  }
}

TEST(CreatePrivateFolder, NewFoldersAreTheUsersOnly) {
  TempDir dir;
  ASSERT_TRUE(create_private_folder(dir / "a" / "b"));
  EXPECT_EQ(mode_of(dir / "a"), 0700u);
  EXPECT_EQ(mode_of(dir / "a" / "b"), 0700u);
  // An existing folder is left as it is.
  fs::create_directory(dir / "open");
  ::chmod((dir / "open").c_str(), 0755);
  ASSERT_TRUE(create_private_folder(dir / "open"));
  EXPECT_EQ(mode_of(dir / "open"), 0755u);
}

}  // namespace
}  // namespace tolvenar
