// The companion's search against the fake game client: a discovered record reaches the
// client's local API with its Basic authorization, through the lockfile or the command line.
#include <gtest/gtest.h>

#include "app/discovery.h"
#include "fakes/fake_game_client.h"
#include "support/patient_agents.h"
#include "support/socket_tables.h"
#include "support/temp_dir.h"

namespace tolvenar::companion {
namespace {

namespace fs = std::filesystem;

constexpr const char* PHASE = "/lol-gameflow/v1/gameflow-phase";

class ClientApi : public ::testing::Test {
 protected:
  test_support::TempDir dir_{"tolvenar-api"};
  const fs::path folder_ = dir_.path();
  const test_support::ScopedLeastTimeout patient_agents_;
};

std::optional<std::string> no_query() { return std::nullopt; }

TEST_F(ClientApi, LockfileClientAnswers) {
  // A password holding ":" survives the lockfile's field split.
  fakes::FakeGameClient game("pa:ss:FAKEfakeFAKE", folder_);
  game.set_json(PHASE, "\"ChampSelect\"");
  game.set_json("/lol-gameflow/v1/session",
                R"({"phase": "InProgress", "gameData": {"gameId": 7}})");
  game.set_reply("/lol-champ-select/v1/session", fakes::Reply::error(404));
  game.set_reply("/broken", fakes::Reply::text("not json"));

  const std::optional<GameClient> client =
      discover_game_client({folder_ / "missing" / "lockfile", folder_ / "lockfile"}, no_query);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->base_url, game.base_url());

  EXPECT_EQ(get_client_json(*client, PHASE), Json("ChampSelect"));
  const std::optional<Json> session = get_client_json(*client, "/lol-gameflow/v1/session");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->at("gameData").at("gameId"), 7);
  EXPECT_EQ(get_client_json(*client, "/lol-champ-select/v1/session"), std::nullopt);
  EXPECT_EQ(get_client_json(*client, "/broken"), std::nullopt);

  const std::vector<fakes::RecordedRequest> requests = game.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Authorization"), basic_authorization("pa:ss:FAKEfakeFAKE"));
  }
  EXPECT_EQ(requests[0].target, PHASE);
}

TEST_F(ClientApi, CommandLineClientAnswersAndAWrongPasswordDoesNot) {
  fakes::FakeGameClient game("FAKEfakeFAKEfakeFAKE02");
  game.set_json(PHASE, "\"Lobby\"");
  const std::optional<GameClient> client = discover_game_client(
      {folder_ / "lockfile"}, [&] { return std::optional<std::string>(game.command_line()); });
  ASSERT_TRUE(client);
  EXPECT_EQ(get_client_json(*client, PHASE), Json("Lobby"));

  // A stale lockfile of an earlier client start: the client refuses the old password.
  fakes::FakeGameClient stale("old-password");
  stale.set_json(PHASE, "\"Lobby\"");
  const std::optional<GameClient> wrong = discover_game_client({folder_ / "lockfile"}, [&] {
    return std::optional<std::string>(
        "LeagueClientUx.exe --app-port=" + std::to_string(stale.port()) +
        " --remoting-auth-token=new-password");
  });
  ASSERT_TRUE(wrong);
  EXPECT_EQ(get_client_json(*wrong, PHASE), std::nullopt);
}

// The listener of a found client's port is checked before each request: when it is no
// longer this user's alone, the request is not sent (the client sees nothing, no password).
TEST_F(ClientApi, NoRequestOnceThePortIsAnotherUsersListener) {
  using test_support::my_uid;
  using test_support::OTHER_UID;
  fakes::FakeGameClient game("FAKEfakeFAKEfakeFAKE00", folder_);
  game.set_json(PHASE, "\"Lobby\"");
  const std::optional<GameClient> client = discover_game_client({folder_ / "lockfile"}, no_query);
  ASSERT_TRUE(client);
  const auto port = static_cast<std::uint16_t>(game.port());
  const struct {
    const char* what;
    SocketTables tables;
  } cases[] = {
      {"another user's listener", {test_support::listening({port}, OTHER_UID), "", my_uid()}},
      {"another user's beside this user's",
       {test_support::listening({port}, my_uid()) + test_support::tcp_row(port, OTHER_UID), "",
        my_uid()}},
      {"no listener", {test_support::listening({}, my_uid()), "", my_uid()}},
  };
  for (const auto& c : cases) {
    const test_support::ScopedSocketTables tables(c.tables);
    EXPECT_EQ(get_client_json(*client, PHASE), std::nullopt) << c.what;
  }
  EXPECT_TRUE(game.requests().empty());
  EXPECT_EQ(get_client_json(*client, PHASE), Json("Lobby"));  // the kernel's tables again
  EXPECT_EQ(game.requests().size(), 1u);
}

}  // namespace
}  // namespace tolvenar::companion
