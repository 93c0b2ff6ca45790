#include "app/sharing_state.h"

#include <gtest/gtest.h>

#include "shell_fixture.h"

namespace tolvenar::testing {
namespace {

using sharing::State;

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
  for (const auto& c : cases) EXPECT_EQ(sharing::parse_share_state(c.bytes), c.state) << c.bytes;
}

TEST(SerializeShareState, Layout) {
  EXPECT_EQ(sharing::serialize_share_state(State{}),
            "{\n  \"asked\": false,\n  \"enabled\": false,\n  \"sent\": []\n}");
  EXPECT_EQ(
      sharing::serialize_share_state(State{true, true, {7001, 7002}}),
      "{\n  \"asked\": true,\n  \"enabled\": true,\n  \"sent\": [\n    7001,\n    7002\n  ]\n}");
  State big{false, true, {18446744073709551615u}};
  EXPECT_EQ(sharing::parse_share_state(*sharing::serialize_share_state(big)), big);
}

TEST(LoadShareState, MissingOrUnreadableGivesDefaults) {
  const TempDir scratch("tolvenar-sharing");
  const std::filesystem::path& folder = scratch.path();
  EXPECT_EQ(sharing::load_share_state(folder / "sharing.json"), State{});
  EXPECT_EQ(sharing::load_share_state(folder), State{});  // a folder
  write_file(folder / "sharing.json", R"({"asked":true,"sent":[3]})");
  EXPECT_EQ(sharing::load_share_state(folder / "sharing.json"), (State{true, false, {3}}));
}

}  // namespace
}  // namespace tolvenar::testing
