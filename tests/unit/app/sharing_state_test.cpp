/*
 * Tests for reading and writing the sharing record: whether the user was asked, whether sharing is
 * enabled, and the list of sent ids. `parse_share_state` turns bytes into a `State`, or gives
 * nothing when the bytes are rejected, and `serialize_share_state` is its inverse.
 * `load_share_state` never fails: a missing, unreadable, oversized or non-regular file gives the
 * default `State`. `save_share_state` writes a `Sharing` record's state to its path. It refuses
 * any record whose bytes the loader would not accept, and writes the file private to the user.
 */
#include "app/sharing_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "net/files.h"
#include "support/fifo.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace tolvenar::testing {
namespace {

using sharing::State;
using test_support::TempDir;
using test_support::write_file;

// The cases show both accepted forms. The object form uses the keys "asked", "enabled" and "sent",
// and any missing key keeps its default. Unknown or differently cased keys are skipped, even when
// repeated, but a repeated known key rejects the whole text. The array form is positional, so
// `[true]` sets only "asked", and a fourth element is rejected. Ids must be plain non-negative
// integers up to 18446744073709551615, the largest 64-bit unsigned value. Surrounding whitespace
// is allowed, while a byte-order mark, trailing text, an empty text or a blank text is rejected.
TEST(ParseShareState, Rules) {
  struct Case {
    std::string bytes;
    std::optional<State> state;
  };
  const std::vector<Case> cases = {
      {R"({"asked":true,"enabled":true,"sent":[7001,7002]})", State{true, true, {7001, 7002}}},
      {R"({"enabled":true})", State{false, true, {}}},
      {R"({"other":{"asked":1},"asked":true,"x":1,"x":2})", State{true, false, {}}},
      {R"({"Asked":true})", State{}},
      {" \n[true, true]\t", State{true, true, {}}},
      {R"([true])", State{true, false, {}}},
      {R"([])", State{}},
      {R"([false,true,[0,18446744073709551615]])", State{false, true, {0, 18446744073709551615u}}},
      {R"({})", State{}},
      {R"({"sent":[-1]})", std::nullopt},
      {R"({"sent":[1.5]})", std::nullopt},
      {R"({"sent":[1e3]})", std::nullopt},
      {R"({"sent":[18446744073709551616]})", std::nullopt},
      {R"({"sent":null})", std::nullopt},
      {R"({"sent":["1"]})", std::nullopt},
      {R"({"asked":1})", std::nullopt},
      {R"({"asked":null})", std::nullopt},
      {R"({"asked":true,"asked":true})", std::nullopt},
      {R"([true,true,[],1])", std::nullopt},
      {R"("x")", std::nullopt},
      {R"(null)", std::nullopt},
      {R"({"asked":true} x)", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  // Streaming the input bytes names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(sharing::parse_share_state(c.bytes), c.state) << c.bytes;
}

// The layout is two-space indented. An empty "sent" stays on one line as `[]`, while a non-empty
// list puts each id on its own line at four spaces.
TEST(SerializeShareState, Layout) {
  EXPECT_EQ(sharing::serialize_share_state(State{}),
            "{\n  \"asked\": false,\n  \"enabled\": false,\n  \"sent\": []\n}");
  EXPECT_EQ(
      sharing::serialize_share_state(State{true, true, {7001, 7002}}),
      "{\n  \"asked\": true,\n  \"enabled\": true,\n  \"sent\": [\n    7001,\n    7002\n  ]\n}");
  State big{false, true, {18446744073709551615u}};
  // Round trip at the largest id: serializing it and parsing the result must give back the same
  // record.
  EXPECT_EQ(sharing::parse_share_state(*sharing::serialize_share_state(big)), big);
}

TEST(LoadShareState, MissingOrUnreadableGivesDefaults) {
  const TempDir scratch("tolvenar-sharing");
  const std::filesystem::path& folder = scratch.path();
  EXPECT_EQ(sharing::load_share_state(folder / "sharing.json"), State{});
  // A folder at the path cannot be read as a file, so it gives defaults, the same as a missing
  // file.
  EXPECT_EQ(sharing::load_share_state(folder), State{});  // a folder
  write_file(folder / "sharing.json", R"({"asked":true,"sent":[3]})");
  // The file has no "enabled" key, so that field keeps its default of false.
  EXPECT_EQ(sharing::load_share_state(folder / "sharing.json"), (State{true, false, {3}}));
}

// The longest real "sharing.json" (400 ids of the most digits) loads; the same record
// padded beyond the bound on settings files is unreadable: defaults.
TEST(LoadShareState, TheLongestRealFileLoadsAndALongerOneGivesDefaults) {
  const TempDir scratch("tolvenar-sharing");
  const std::filesystem::path file = scratch.path() / "sharing.json";
  State longest{true, true, {}};
  // The ids count down from the largest value, so each of the 400 ids has 20 digits.
  for (std::uint64_t i = 0; i < 400; ++i) longest.sent.push_back(18446744073709551615u - i);
  const std::string bytes = *sharing::serialize_share_state(longest);
  write_file(file, bytes);
  EXPECT_EQ(sharing::load_share_state(file), longest);
  // Whitespace alone is accepted by the parser, so padding with newlines to exactly one byte over
  // `SETTINGS_FILE_LIMIT` leaves length as the only reason the file is refused.
  write_file(file, bytes + std::string(SETTINGS_FILE_LIMIT + 1 - bytes.size(), '\n'));
  EXPECT_EQ(sharing::load_share_state(file), State{});
}

// A record that would come out longer than the read bound is not written: the last good
// file stays byte for byte, and one line on the standard error stream names the file. (A
// loaded record never gets there: loading keeps the last SENT_LIMIT ids.)
TEST(SaveShareState, NeverWritesAFileItsReaderRefuses) {
  const TempDir scratch("tolvenar-sharing");
  const std::filesystem::path file = scratch.path() / "sharing.json";
  sharing::Sharing record;
  record.path = file;
  record.state = State{true, true, {7}};
  sharing::save_share_state(record);
  const std::string good = test_support::read_file(file);

  // Each id gets its own indented line, so 200,000 ids push the serialized bytes past the read
  // bound.
  record.state.sent.assign(200'000, 0);
  ::testing::internal::CaptureStderr();
  sharing::save_share_state(record);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(file.string()), std::string::npos) << said;
  // Exactly one newline in the captured output means the message is a single line.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(test_support::read_file(file), good);
  EXPECT_EQ(sharing::load_share_state(file), (State{true, true, {7}}));
}

// A FIFO or a device as "sharing.json" is unreadable: defaults, without waiting. The record
// is written private to the user.
TEST(LoadShareState, NotARegularFileGivesDefaultsAndTheFileIsPrivate) {
  const TempDir scratch("tolvenar-sharing");
  const std::filesystem::path file = scratch.path() / "sharing.json";
  // Opening a FIFO for reading can block until a writer appears. `returns_within` bounds the call,
  // and it gives an empty result when the call did not finish in time.
  test_support::make_fifo(file);
  const auto loaded =
      test_support::returns_within([&] { return sharing::load_share_state(file); }, file);
  ASSERT_TRUE(loaded) << "loading a FIFO hung";
  EXPECT_EQ(*loaded, State{});
  std::filesystem::remove(file);
  // The path becomes a link to a device, which is still not a regular file once the link is
  // followed.
  std::filesystem::create_symlink("/dev/null", file);
  EXPECT_EQ(sharing::load_share_state(file), State{});

  // The path is removed first, so the save creates a new file instead of meeting the link.
  std::filesystem::remove(file);
  sharing::Sharing record;
  record.path = file;
  record.state = State{true, true, {5}};
  sharing::save_share_state(record);
  EXPECT_EQ(sharing::load_share_state(file), (State{true, true, {5}}));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Masking with `0777` keeps only the permission bits. The value `0600` means read and write for
  // the owner and nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace tolvenar::testing
