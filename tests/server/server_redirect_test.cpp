/*
 * Tests what happens to a client that connects beyond maxConnections while a ServerRedirect is at
 * work. With an address from the callback, the newcomer is told where to go and dropped by a later
 * Tick, once the grace has passed; without one, it is closed. Both tests lower the limit after the
 * lobby has its own client, so just the added one is over it.
 */
#include "server/server_redirect.h"

#include <gtest/gtest.h>

#include "../matchmaking/lobby_fixture.h"

namespace ballfall::test {
namespace {

// A key that was never counted reads as 0, and find adds no entry for it.
std::uint64_t Count(const engine::ServerStats::Counts& counts, std::string_view key) {
    auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

TEST(ServerRedirectTest, AFullServerPointsANewcomerAtAnotherServerThenLetsItGo) {
    Lobby lobby(1);
    lobby.h.Server().limits.maxConnections = 1;
    server::ServerRedirect redirect(lobby.h.Server(), [] { return std::string("10.0.0.9:7777"); });
    engine::testing::NetWorld& newcomer = lobby.h.AddClient();
    lobby.h.Round();
    {
        // Makes the newcomer's world the current one, so that Singleton() gives its PlayerManager
        // and the request to host comes from its connection.
        engine::World::Scope scope(newcomer.world);
        PlayerManager::Singleton()->roomPlayer->HostRoom("Overflow");
    }
    redirect.Tick(lobby.h.server->clock.Now());
    lobby.h.Round();
    EXPECT_TRUE(newcomer.LoggedContaining("Moving to the server at 10.0.0.9:7777."));
    // Meanwhile the full server does nothing for it.
    EXPECT_EQ(lobby.h.Server().Stats().roomsHosted, 0u);
    EXPECT_EQ(Count(lobby.h.Server().Stats().limitHits, "connections_redirected"), 1u);
    // The first player is not disturbed; the newcomer goes after the grace.
    lobby.h.server->clock.Advance(engine::MicrosToSeconds(server::ServerRedirect::Grace));
    redirect.Tick(lobby.h.server->clock.Now());
    EXPECT_EQ(Count(lobby.h.Server().Stats().droppedConnections, "redirected"), 1u);
    EXPECT_NE(lobby.h.Server().PlayerObject(1), nullptr);
}

TEST(ServerRedirectTest, WithNowhereToPointANewcomerIsClosedAsBefore) {
    Lobby lobby(1);
    lobby.h.Server().limits.maxConnections = 1;
    server::ServerRedirect redirect(lobby.h.Server(), [] { return std::string(); });
    engine::testing::NetWorld& newcomer = lobby.h.AddClient();
    lobby.h.Round();
    redirect.Tick(lobby.h.server->clock.Now());
    EXPECT_FALSE(newcomer.net.IsClientActive());
    // Counted under "connections", a different key from the "connections_redirected" of a newcomer
    // that was pointed elsewhere.
    EXPECT_EQ(Count(lobby.h.Server().Stats().limitHits, "connections"), 1u);
}

}  // namespace
}  // namespace ballfall::test
