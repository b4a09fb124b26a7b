#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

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

// A server and a raw ENet client that counts what the server sends it.
struct Watched {
    Watched() {
        SetLogOutputEnabled(false);
        server = MakeEnetServerTransport(0);
        ok = server->Start() && enet_address_set_host(&address, "127.0.0.1") == 0;
        address.port = EnetBoundPort(*server);
        watcher = enet_host_create(nullptr, 1, 1, 0, 0);
        ok = ok && watcher != nullptr;
        if (!ok) return;
        watcher->intercept = &CountCommands;
        watcherPeer = enet_host_connect(watcher, &address, 1, 0);
        ok = watcherPeer != nullptr && Pump(Connected(1)) &&
             Pump([&] { return watcherPeer->state == ENET_PEER_STATE_CONNECTED; });
    }
    ~Watched() {
        if (watcherPeer != nullptr) enet_peer_reset(watcherPeer);
        if (watcher != nullptr) enet_host_destroy(watcher);
        server->Stop();
        SetLogOutputEnabled(true);
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;

    // Polls the server and the client (1 ms apart on the wall clock, ENet's
    // own clock aside) until done() or `limit` has passed.
    template <class Done>
    bool Pump(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        ENetEvent event;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            server->Poll(events);
            while (enet_host_service(watcher, &event, 0) > 0) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    std::function<bool()> Connected(std::size_t n) {
        return [this, n] {
            std::size_t count = 0;
            for (const TransportEvent& e : events)
                count += e.kind == TransportEvent::Kind::Connected ? 1 : 0;
            return count == n;
        };
    }

    std::unique_ptr<ServerTransport> server;
    ENetAddress address{};
    ENetHost* watcher = nullptr;
    ENetPeer* watcherPeer = nullptr;
    std::vector<TransportEvent> events;
    bool ok = false;
};

// The server sets no bandwidth limits, so ENet's once-a-second throttle has
// nothing to tell its peers. Left alone, ENet queues a bandwidth-limit
// command to every connected peer in the throttle after any connection
// came or went: at thousands of connections, a burst of as many datagrams
// and acknowledgements in one step. ENet's clock is moved past the
// throttle's interval (and the keep-alive's, so that the server has
// something to send to an idle client).
TEST(EnetTransportTest, ConnectionsComingAndGoingSendTheOthersNoBandwidthLimits) {
    Watched w;
    ASSERT_TRUE(w.ok);

    // Another connection comes and goes.
    std::unique_ptr<ClientTransport> other = MakeEnetClientTransport("127.0.0.1", w.address.port);
    ASSERT_TRUE(other->Connect());
    std::vector<TransportEvent> otherEvents;
    ASSERT_TRUE(w.Pump([&] {
        other->Poll(otherEvents);
        return w.Connected(2)();
    }));
    other->Leave();
    ASSERT_TRUE(w.Pump([&] {
        for (const TransportEvent& e : w.events)
            if (e.kind == TransportEvent::Kind::Disconnected) return true;
        return false;
    }));

    gSeen = {};
    enet_time_set(enet_time_get() + 1'600);
    ASSERT_TRUE(w.Pump([] { return gSeen.pings > 0; })) << "the server pings an idle client";
    EXPECT_EQ(gSeen.bandwidthLimits, 0);
}

// The keep-alive of a quiet connection is one ping and its acknowledgement
// per 1.5 s, not ENet's default 0.5 s: in a game the turns' own messages
// keep both sides hearing from each other, and the default's pings in the
// gaps of a fall were about a quarter of a game's datagrams. The raw client
// is told not to ping, so that only the server's keep-alive is seen.
TEST(EnetTransportTest, AQuietClientIsPingedOncePerKeepAliveInterval) {
    Watched w;
    ASSERT_TRUE(w.ok);
    enet_peer_ping_interval(w.watcherPeer, 60'000);
    (void)w.Pump([] { return false; }, std::chrono::milliseconds(20));

    gSeen = {};
    enet_time_set(enet_time_get() + 1'000);
    (void)w.Pump([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(gSeen.pings, 0) << "a second of quiet is within the keep-alive";

    enet_time_set(enet_time_get() + 600);
    EXPECT_TRUE(w.Pump([] { return gSeen.pings > 0; })) << "past 1.5 s the server pings";
}

}  // namespace
}  // namespace engine::testing
