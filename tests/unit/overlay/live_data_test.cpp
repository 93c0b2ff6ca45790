// The Live Client Data service is believed only when this user listens on its port.
#include "app/live_data.h"

#include <gtest/gtest.h>

#include "overlay_fixture.h"
#include "support/socket_tables.h"

namespace tolvenar::testing {
namespace {

using test_support::my_uid;
using test_support::OTHER_UID;
using test_support::ScopedSocketTables;

// Another user's service on the port is "no game": the loop asks it nothing and shows
// nothing; the same service as this user's activates the overlay.
TEST_F(OverlayTest, ALiveServiceOfAnotherUserIsNoGame) {
  game(600);
  const auto port = static_cast<std::uint16_t>(live.port());
  {
    const ScopedSocketTables tables({port}, OTHER_UID);
    EXPECT_EQ(cycle(), overlay::OVERLAY_PERIOD);
    EXPECT_TRUE(live.requests().empty());
    EXPECT_FALSE(state().active);
    EXPECT_FALSE(host.window("overlay"));
    EXPECT_FALSE(overlay::get_live_json(services.live, "/gamestats"));
    EXPECT_TRUE(live.requests().empty());
  }
  {
    const ScopedSocketTables tables({port}, my_uid());
    cycle();
    EXPECT_TRUE(state().active);
    EXPECT_GT(live_requests("/gamestats"), 0u);
  }
}

}  // namespace
}  // namespace tolvenar::testing
