// "sharing.json" as the module writes it: the byte layout of every shape of the record, what
// a load keeps of a hand-edited file, and the choice rewriting the whole record.
#include "app/sharing_state.h"

#include <gtest/gtest.h>

#include <fstream>

#include "main/share_choice.h"
#include "sharing/sharing_loop.h"
#include "sharing/upload.h"
#include "sharing_fixture.h"

namespace tolvenar::sharing::testing {
namespace {

// Each case is checked in both directions: serialize_share_state must give exactly these bytes,
// and parse_share_state must give the same State back. The layout has keys in the order asked,
// enabled, sent, with two-space indentation. An empty "sent" stays on one line as "[]", each id
// gets its own line at four spaces, and there is no trailing newline. The largest case uses the
// maximum 64-bit unsigned value, so ids must round-trip at full width.
TEST(ShareStateFile, ExactBytes) {
  struct Case {
    State state;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {State{}, "{\n  \"asked\": false,\n  \"enabled\": false,\n  \"sent\": []\n}"},
      {State{true, false, {}}, "{\n  \"asked\": true,\n  \"enabled\": false,\n  \"sent\": []\n}"},
      {State{false, true, {0}},
       "{\n  \"asked\": false,\n  \"enabled\": true,\n  \"sent\": [\n    0\n  ]\n}"},
      // The eight lines of the record with both flags on and two ids.
      {State{true, true, {7001, 7002}},
       "{\n  \"asked\": true,\n  \"enabled\": true,\n  \"sent\": [\n    7001,\n    7002\n  ]\n}"},
      {State{true, true, {18446744073709551615u, 7123456789}},
       "{\n  \"asked\": true,\n  \"enabled\": true,\n  \"sent\": [\n    18446744073709551615,\n"
       "    7123456789\n  ]\n}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serialize_share_state(c.state), c.bytes);
    EXPECT_EQ(parse_share_state(c.bytes), c.state);
  }
}

TEST(ShareStateFile, StrictReading) {
  struct Case {
    std::string bytes;
    std::optional<State> state;
  };
  // A load ignores unknown keys, even nested ones, and tolerates space, CR, LF and tab around the
  // document. It reads a two-element boolean array as the two flags and keeps repeated ids in
  // "sent". It rejects duplicate keys, -0, 2.0, a non-array "sent", a string flag, other array
  // shapes, a second document, a vertical tab and a bare literal. The NUL case passes an explicit
  // length of 15, because the literal alone would stop before the NUL.
  const std::vector<Case> cases = {
      {"{\"asked\":true,\"enabled\":true,\"sent\":[2],\"later\":{\"sent\":-1}}",
       State{true, true, {2}}},
      {"\r\n\t {\"sent\":[]} \r\n", State{}},
      {"[true,true]", State{true, true, {}}},
      {"{\"sent\":[1,1]}", State{false, false, {1, 1}}},
      {"{\"enabled\":true,\"enabled\":false}", std::nullopt},
      {"{\"sent\":[1],\"sent\":[1]}", std::nullopt},
      {"{\"sent\":[-0]}", std::nullopt},
      {"{\"sent\":[2.0]}", std::nullopt},
      {"{\"sent\":{}}", std::nullopt},
      {"{\"asked\":\"true\"}", std::nullopt},
      {"[true,true,[1],null]", std::nullopt},
      {"[1]", std::nullopt},
      {"{}\n{}", std::nullopt},
      {"{}\v", std::nullopt},
      {std::string("{\"asked\":true}\0", 15), std::nullopt},
      {"true", std::nullopt},
  };
  // PrintToString shows the control bytes escaped, so a failing case can be identified.
  for (const auto& c : cases)
    EXPECT_EQ(parse_share_state(c.bytes), c.state) << ::testing::PrintToString(c.bytes);
}

// 395 ids plus 10 fresh ones make 405, and the 5 oldest are dropped. Ids 6 to 395 then fill
// indices 0 to 389, and 1001 to 1010 fill indices 390 to 399.
TEST(ShareStateFile, SentKeepsItsLast400Ids) {
  State state{true, true, {}};
  for (std::uint64_t id = 1; id <= 395; ++id) state.sent.push_back(id);
  std::vector<std::uint64_t> fresh;
  for (std::uint64_t id = 1001; id <= 1010; ++id) fresh.push_back(id);
  append_sent(state, fresh);
  ASSERT_EQ(state.sent.size(), SENT_LIMIT);
  EXPECT_EQ(state.sent.front(), 6u);
  EXPECT_EQ(state.sent[389], 395u);
  EXPECT_EQ(state.sent.back(), 1010u);
  // Below the limit, append_sent only appends, in the given order.
  State small{true, true, {1}};
  append_sent(small, {2, 3});
  EXPECT_EQ(small.sent, (std::vector<std::uint64_t>{1, 2, 3}));
}

class ShareChoiceFileTest : public SharingTest {};

// The hand-edited file has an unknown "note" and no "asked", so it loads with asked false and
// enabled true. The next choice then writes the full canonical record, and "note" disappears.
TEST_F(ShareChoiceFileTest, HandEditedFileLoadsAndTheNextWriteIsTheWholeRecord) {
  std::ofstream(sharing_file(), std::ios::binary)
      << "{\"note\": \"mine\", \"enabled\": true, \"sent\": [3, 4]}";
  set_state(load_share_state(sharing_file()));
  EXPECT_EQ(state(), (State{false, true, {3, 4}}));  // runs, and the prompt still comes
  set_share_choice(app, true);
  EXPECT_EQ(read_file(sharing_file()),
            "{\n  \"asked\": true,\n  \"enabled\": true,\n  \"sent\": [\n    3,\n    4\n  ]\n}");

  // A single non-boolean flag makes the whole load fall back to the default State, not a partial
  // one.
  std::ofstream(sharing_file(), std::ios::binary) << "{\"asked\": 1}";
  EXPECT_EQ(load_share_state(sharing_file()), State{});
  EXPECT_EQ(read_file(sharing_file()), "{\"asked\": 1}");  // a load never rewrites
}

// The sharing path points into a folder that does not exist, so every write fails. The tests show
// that each change still takes effect in memory and that no write creates the folder.
TEST_F(ShareChoiceFileTest, UnwritableFileKeepsTheChangeInMemory) {
  app->sharing.path = folder / "missing" / "sharing.json";
  set_share_choice(app, true);
  EXPECT_EQ(state(), (State{true, true, {}}));
  set_state(State{true, false, {4, 5}});
  // The second argument is the client search; here it always yields the fixture's fake client.
  withdraw_shared_games(app, [&] { return std::optional<GameClient>(client()); });
  EXPECT_EQ(uploads().size(), 1u);
  EXPECT_EQ(state(), (State{true, false, {}}));
  EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

}  // namespace
}  // namespace tolvenar::sharing::testing
