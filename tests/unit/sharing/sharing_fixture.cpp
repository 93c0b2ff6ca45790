#include "sharing_fixture.h"

#include <cstdlib>
#include <optional>
#include <thread>

#include "sharing/find_client.h"

namespace tolvenar::sharing::testing {

namespace fs = std::filesystem;

namespace {

// Sets HOME once, before the tests (and any thread of theirs) run.
class HomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_.emplace("tolvenar-share-home");
    fs::create_directories(home_lockfile_folder());
    setenv("HOME", home_->path().c_str(), 1);
  }
  void TearDown() override { home_.reset(); }
  static std::optional<test_support::TempDir> home_;
};
std::optional<test_support::TempDir> HomeEnvironment::home_;

[[maybe_unused]] auto* const home_environment =
    ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

}  // namespace

fs::path home_lockfile_folder() {
  return *HomeEnvironment::home_ / "Applications/League of Legends.app/Contents/LoL";
}

SharingTest::SharingTest() {
  app = std::make_shared<App>(host);
  app->sharing.path = folder / "sharing.json";
  game.set_json("/riotclient/region-locale", R"({"locale": "en_GB", "region": "EUW"})");
  game.set_json("/lol-rso-auth/v1/authorization/access-token",
                std::string(R"({"expiry": 1, "scopes": [], "token": ")") + TOKEN + "\"}");
}

void SharingTest::set_state(const State& state) {
  std::lock_guard lock(app->sharing.mutex);
  app->sharing.state = state;
}

State SharingTest::state() {
  std::lock_guard lock(app->sharing.mutex);
  return app->sharing.state;
}

GameClient SharingTest::client() const {
  return make_share_client({std::to_string(game.port()), PASSWORD});
}

std::vector<Json> SharingTest::uploads() const {
  std::vector<Json> bodies;
  for (const auto& post : site.posts("/api/games")) bodies.push_back(Json::parse(post.body));
  return bodies;
}

std::vector<std::string> SharingTest::client_targets() const {
  std::vector<std::string> targets;
  for (const auto& request : game.requests()) {
    const std::string path = request.path();
    if (path == "/riotclient/region-locale" || path.starts_with("/lol-rso-auth/") ||
        path.starts_with("/lol-league-session/"))
      continue;
    targets.push_back(request.target);
  }
  return targets;
}

}  // namespace tolvenar::sharing::testing
