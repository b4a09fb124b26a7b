#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "enet_commands.h"
#include "engine/log.h"
#include "engine/net/enet_transport.h"

namespace engine::testing {
namespace {

// What a raw ENet client saw in the server's datagrams, by ENet command.
struct SeenCommands {
    int pings = 0;
    int bandwidthLimits = 0;
};
SeenCommands gSeen;

// Counts the commands of every datagram the client host reads (ENet then
// handles it as usual).
int CountCommands(ENetHost* host, ENetEvent*) {
    ForEachEnetCommand(host->receivedData, host->receivedDataLength, [](enet_uint8 number) {
        if (number == ENET_PROTOCOL_COMMAND_PING) ++gSeen.pings;
        if (number == ENET_PROTOCOL_COMMAND_BANDWIDTH_LIMIT) ++gSeen.bandwidthLimits;
    });
    return 0;
}

// The server sets no bandwidth limits, so ENet's once-a-second throttle has
// nothing to tell its peers. Left alone, ENet queues a bandwidth-limit
// command to every connected peer in the throttle after any connection
// came or went: at thousands of connections, a burst of as many datagrams
// and acknowledgements in one step. ENet's clock is moved past the
// throttle's interval (and its ping interval, so that the server has
// something to send to an idle client).
TEST(EnetTransportTest, ConnectionsComingAndGoingSendTheOthersNoBandwidthLimits) {
    SetLogOutputEnabled(false);
    std::unique_ptr<ServerTransport> server = MakeEnetServerTransport(0);
    ASSERT_TRUE(server->Start());
    ENetAddress address{};
    ASSERT_EQ(enet_address_set_host(&address, "127.0.0.1"), 0);
    address.port = EnetBoundPort(*server);

    ENetHost* watcher = enet_host_create(nullptr, 1, 1, 0, 0);
    ASSERT_NE(watcher, nullptr);
    watcher->intercept = &CountCommands;
    ENetPeer* watcherPeer = enet_host_connect(watcher, &address, 1, 0);
    ASSERT_NE(watcherPeer, nullptr);

    std::vector<TransportEvent> events;
    const auto pump = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        ENetEvent event;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            server->Poll(events);
            while (enet_host_service(watcher, &event, 0) > 0) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    const auto connected = [&](std::size_t n) {
        return [&events, n] {
            std::size_t count = 0;
            for (const TransportEvent& e : events)
                count += e.kind == TransportEvent::Kind::Connected ? 1 : 0;
            return count == n;
        };
    };
    ASSERT_TRUE(pump(connected(1)));
    ASSERT_TRUE(pump([&] { return watcherPeer->state == ENET_PEER_STATE_CONNECTED; }));

    // Another connection comes and goes.
    std::unique_ptr<ClientTransport> other = MakeEnetClientTransport("127.0.0.1", address.port);
    ASSERT_TRUE(other->Connect());
    std::vector<TransportEvent> otherEvents;
    ASSERT_TRUE(pump([&] {
        other->Poll(otherEvents);
        return connected(2)();
    }));
    other->Leave();
    ASSERT_TRUE(pump([&] {
        for (const TransportEvent& e : events)
            if (e.kind == TransportEvent::Kind::Disconnected) return true;
        return false;
    }));

    gSeen = {};
    enet_time_set(enet_time_get() + 1'500);
    ASSERT_TRUE(pump([] { return gSeen.pings > 0; })) << "the server pings an idle client";
    EXPECT_EQ(gSeen.bandwidthLimits, 0);

    enet_peer_reset(watcherPeer);
    enet_host_destroy(watcher);
    server->Stop();
    SetLogOutputEnabled(true);
}

}  // namespace
}  // namespace engine::testing
