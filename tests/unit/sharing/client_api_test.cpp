// The sharing module's search against the fake game client: the found record reaches the
// client's local API with its Basic authorization and the sharing agent.
#include <gtest/gtest.h>

#include <fstream>

#include "fakes/fake_game_client.h"
#include "sharing/find_client.h"
#include "support/patient_agents.h"
#include "support/temp_dir.h"

namespace tolvenar::sharing {
namespace {

namespace fs = std::filesystem;

constexpr const char* SESSION = "/lol-gameflow/v1/session";

// dir_ comes before folder_ because members initialize in declaration order and folder_ copies
// dir_'s path; patient_agents_ holds its scoped timeout for the whole of each test.
class ShareClientApi : public ::testing::Test {
 protected:
  test_support::TempDir dir_{"tolvenar-share-api"};
  const fs::path folder_ = dir_.path();
  const test_support::ScopedLeastTimeout patient_agents_;
};

// A command-line query that finds nothing, so the client can only be found through a lockfile.
std::optional<std::string> no_query() { return std::nullopt; }

TEST_F(ShareClientApi, HomeLockfileClientAnswers) {
  const fs::path home = folder_ / "home";
  const fs::path lol = home / "Applications/League of Legends.app/Contents/LoL";
  fs::create_directories(lol);
  fakes::FakeGameClient game("FAKEfakeFAKEfakeFAKE00", lol);
  game.set_json(SESSION, R"({"phase": "EndOfGame"})");
  // A 404 from the client makes get_client_json return nothing instead of a document.
  game.set_reply("/lol-match-history/v1/games/1", fakes::Reply::error(404));

  const std::optional<GameClient> client =
      find_game_client(SHARE_LOCKFILE_PATHS(home.string()), no_query);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->base_url, game.base_url());
  EXPECT_EQ(get_client_json(*client, SESSION), Json::parse(R"({"phase": "EndOfGame"})"));
  EXPECT_EQ(get_client_json(*client, "/lol-match-history/v1/games/1"), std::nullopt);
  // Both calls reached the client, and each carried the Basic authorization built from the token.
  ASSERT_EQ(game.requests().size(), 2u);
  for (const auto& request : game.requests()) {
    EXPECT_EQ(request.header("Authorization"), basic_authorization("FAKEfakeFAKEfakeFAKE00"));
  }
}

TEST_F(ShareClientApi, PortTextKeptWithItsLeadingZeroStillReachesTheClient) {
  fakes::FakeGameClient game("FAKEfakeFAKEfakeFAKE02");
  game.set_json(SESSION, R"({"phase": "Lobby"})");
  // The port is written with a leading 0, and base_url keeps that text as written.
  std::ofstream(folder_ / "lockfile")
      << "LeagueClient:1:0" << game.port() << ":FAKEfakeFAKEfakeFAKE02:https\n";
  const std::optional<GameClient> client = find_game_client({folder_ / "lockfile"}, no_query);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->base_url, "https://127.0.0.1:0" + std::to_string(game.port()));
  EXPECT_EQ(get_client_json(*client, SESSION), Json::parse(R"({"phase": "Lobby"})"));
}

TEST_F(ShareClientApi, CommandLineClientAnswers) {
  fakes::FakeGameClient game("FAKEfakeFAKEfakeFAKE01");
  game.set_json(SESSION, R"({"phase": "Lobby"})");
  // No lockfile was written in this folder, so the client is found from the command line, which
  // may end in a line break.
  const std::optional<GameClient> client = find_game_client({folder_ / "lockfile"}, [&] {
    return std::optional<std::string>(game.command_line() + "\r\n");
  });
  ASSERT_TRUE(client);
  EXPECT_EQ(get_client_json(*client, SESSION), Json::parse(R"({"phase": "Lobby"})"));
}

}  // namespace
}  // namespace tolvenar::sharing
