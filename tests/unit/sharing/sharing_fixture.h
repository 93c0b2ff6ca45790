// A sharing module under test: the fake host, an application handle whose "sharing.json"
// lives in a fresh folder, the fake site as the site and the fake game client answering the
// region and sign-in token requests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/sharing_state.h"
#include "fakes/fake_game_client.h"
#include "fakes/fake_site.h"
#include "fakes/host/fake_host.h"
#include "net/http.h"
#include "support/files.h"
#include "support/patient_agents.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvenar::sharing::testing {

inline constexpr const char* PASSWORD = "FAKEfakeFAKEfakeFAKE00";
inline constexpr const char* TOKEN = "FAKE.sign-in.token";

// HOME for the whole test program (set before any test runs): a lockfile written into
// home_lockfile_folder() is found by the real client search.
std::filesystem::path home_lockfile_folder();

using test_support::read_file;

class SharingTest : public ::testing::Test {
 protected:
  SharingTest();

  void set_state(const State& state);
  State state();
  std::filesystem::path sharing_file() const { return folder / "sharing.json"; }
  // The client record the sharing module would build for the fake client.
  GameClient client() const;
  // The POSTs the site received on "/api/games", their bodies parsed.
  std::vector<Json> uploads() const;
  // The GET targets the fake client received, in order, without the token and region ones.
  std::vector<std::string> client_targets() const;

  test_support::TempDir scratch{"tolvenar-share"};
  std::filesystem::path folder = scratch.path();
  fakes::FakeHost host;
  AppHandle app;
  fakes::FakeSite site;
  test_support::ScopedSiteConfig site_config_scope{{site.origin(), site.cert_file()}};
  test_support::ScopedLeastTimeout patient_agents;
  fakes::FakeGameClient game{PASSWORD};
};

}  // namespace tolvenar::sharing::testing
