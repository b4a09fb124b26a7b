// The ENet server transport under load: the socket's receive buffer and what
// a stall (a long step) does to ENet's resends.

#include <enet/enet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "enet_commands.h"
#include "engine/log.h"
#include "engine/net/enet_transport.h"

namespace engine::testing {
namespace {

// Reliable sends (data, not ENet's own pings) in the datagrams a raw client
// reads; a resend counts again.
int gReliableSends = 0;

int CountReliableSends(ENetHost* host, ENetEvent*) {
    ForEachEnetCommand(host->receivedData, host->receivedDataLength, [](enet_uint8 number) {
        if (number == ENET_PROTOCOL_COMMAND_SEND_RELIABLE) ++gReliableSends;
    });
    return 0;
}

// A server transport and one raw ENet client, connected.
struct Pair {
    Pair() {
        SetLogOutputEnabled(false);
        server = MakeEnetServerTransport(0);
        if (!server->Start()) return;
        ENetAddress address{};
        if (enet_address_set_host(&address, "127.0.0.1") != 0) return;
        address.port = EnetBoundPort(*server);
        client = enet_host_create(nullptr, 1, 1, 0, 0);
        if (client == nullptr) return;
        client->intercept = &CountReliableSends;
        peer = enet_host_connect(client, &address, 1, 0);
    }
    ~Pair() {
        if (peer != nullptr) enet_peer_reset(peer);
        if (client != nullptr) enet_host_destroy(client);
        server->Stop();
        SetLogOutputEnabled(true);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    // Services the client (reading and acknowledging what it was sent)
    // until `done`, polling the server too while `pollServer`; loopback
    // delivery takes a moment, hence the real-time deadline.
    template <typename Done>
    bool Pump(Done done, bool pollServer = true, int millis = 5'000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            if (pollServer) server->Poll(events);
            ServiceClient();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    void ServiceClient() {
        ENetEvent event;
        while (enet_host_service(client, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
    }
    ConnectionId Connected() const {
        for (const TransportEvent& e : events)
            if (e.kind == TransportEvent::Kind::Connected) return e.connection;
        return 0;
    }

    std::unique_ptr<ServerTransport> server;
    ENetHost* client = nullptr;
    ENetPeer* peer = nullptr;
    std::vector<TransportEvent> events;
};

// After a stall every peer's outstanding packets are past their resend
// timeout (about a millisecond or two on loopback) while their
// acknowledgements wait on the server's socket. A service sends before it
// reads, so it would resend them all; the transport reads first. With
// nothing waiting to be read, a due resend is a real one and goes out at
// once. The stall is ENet's clock moved on by 3 s (within the peer's 5 s
// timeout).
TEST(EnetTransportTest, AfterAStallWaitingAcknowledgementsAreReadBeforeAnythingIsResent) {
    struct Case {
        const char* name;
        bool clientAcknowledged;
        int reliableSendsSeen;
        std::uint64_t postponements;
    };
    for (const Case& c : {Case{"acknowledged before the stall", true, 1, 1},
                          Case{"never acknowledged", false, 2, 0}}) {
        SCOPED_TRACE(c.name);
        Pair pair;
        ASSERT_NE(pair.peer, nullptr);
        ASSERT_TRUE(pair.Pump([&] {
            return pair.Connected() != 0 && pair.peer->state == ENET_PEER_STATE_CONNECTED;
        }));
        // Nothing of the handshake left unacknowledged.
        (void)pair.Pump([] { return false; }, true, 20);
        gReliableSends = 0;
        pair.server->Send(pair.Connected(), {1, 2, 3});
        pair.server->Flush();
        if (c.clientAcknowledged) {
            ASSERT_TRUE(pair.Pump([] { return gReliableSends == 1; }, false));
        }
        const std::uint64_t before = pair.server->Counts().resendPostponements;
        enet_time_set(enet_time_get() + 3'000);
        pair.server->Poll(pair.events);
        EXPECT_EQ(pair.server->Counts().resendPostponements - before, c.postponements);
        (void)pair.Pump([&] { return gReliableSends > c.reliableSendsSeen; }, false, 50);
        EXPECT_EQ(gReliableSends, c.reliableSendsSeen);
        EXPECT_EQ(pair.peer->state, ENET_PEER_STATE_CONNECTED);
    }
}

// A packet really lost is resent however long every step runs, and while
// other clients keep the socket busy: a stall puts a client's resends off
// once for its oldest unacknowledged packet, and not again while that one
// stays unacknowledged. Client 1 never reads (its packet is as good as
// lost); client 2 sends before every stall, so there is always something
// to read. (Three stalls: in a fourth ENet's own ping to client 2, which
// acknowledges nothing as it never reads, would be put off once too.)
TEST(EnetTransportTest, StallAfterStallStillResendsWhatIsLost) {
    Pair pair;
    ASSERT_NE(pair.peer, nullptr);
    ASSERT_TRUE(pair.Pump(
        [&] { return pair.Connected() != 0 && pair.peer->state == ENET_PEER_STATE_CONNECTED; }));
    const ConnectionId silent = pair.Connected();
    ENetHost* talker = enet_host_create(nullptr, 1, 1, 0, 0);
    ASSERT_NE(talker, nullptr);
    ENetPeer* talkerPeer = enet_host_connect(talker, &pair.peer->address, 1, 0);
    ASSERT_NE(talkerPeer, nullptr);
    const auto serviceTalker = [&] {
        ENetEvent event;
        while (enet_host_service(talker, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
    };
    ASSERT_TRUE(pair.Pump([&] {
        serviceTalker();
        return talkerPeer->state == ENET_PEER_STATE_CONNECTED && pair.events.size() >= 2;
    }));
    (void)pair.Pump([&] { return serviceTalker(), false; }, true, 20);

    gReliableSends = 0;
    pair.server->Send(silent, {1, 2, 3});
    pair.server->Flush();
    const std::uint64_t before = pair.server->Counts().resendPostponements;
    for (int stall = 0; stall < 3; ++stall) {
        enet_time_set(enet_time_get() + 200);
        const enet_uint8 byte = 7;
        enet_peer_send(talkerPeer, 0, enet_packet_create(&byte, 1, ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(talker);
        pair.server->Poll(pair.events);
    }
    EXPECT_EQ(pair.server->Counts().resendPostponements - before, 1u) << "the first stall only";
    (void)pair.Pump([] { return gReliableSends >= 2; }, false, 50);
    EXPECT_GE(gReliableSends, 2) << "the lost packet went out again";
    enet_peer_reset(talkerPeer);
    enet_host_destroy(talker);
}

// Under a lasting saturation every poll follows a stall with
// acknowledgements waiting. A client that acknowledges each packet before
// the next stall has a new oldest packet at each, so every stall puts its
// resends off and nothing it was sent goes out twice (putting off only
// every other poll resent what was in flight at each second stall). Each
// stall is twice as long as the one before: ENet's resend timeout follows
// the round trips it measured, the stalls' among them.
TEST(EnetTransportTest, ALastingStallResendsNothingToAClientThatKeepsAcknowledging) {
    Pair pair;
    ASSERT_NE(pair.peer, nullptr);
    ASSERT_TRUE(pair.Pump(
        [&] { return pair.Connected() != 0 && pair.peer->state == ENET_PEER_STATE_CONNECTED; }));
    (void)pair.Pump([] { return false; }, true, 20);

    gReliableSends = 0;
    const std::uint64_t before = pair.server->Counts().resendPostponements;
    constexpr int Stalls = 4;
    for (int stall = 0; stall < Stalls; ++stall) {
        pair.server->Send(pair.Connected(), {1, 2, static_cast<std::uint8_t>(stall)});
        pair.server->Flush();
        // Read and acknowledged: the acknowledgement waits on the server's socket.
        ASSERT_TRUE(pair.Pump([&] { return gReliableSends >= stall + 1; }, false));
        enet_time_set(enet_time_get() + (200u << stall));
        pair.server->Poll(pair.events);
    }
    EXPECT_EQ(pair.server->Counts().resendPostponements - before, std::uint64_t{Stalls});
    (void)pair.Pump([] { return gReliableSends > Stalls; }, false, 50);
    EXPECT_EQ(gReliableSends, Stalls) << "nothing resent";
    EXPECT_EQ(pair.peer->state, ENET_PEER_STATE_CONNECTED);
}

// As root (CAP_NET_ADMIN) the server's receive buffer is what it asks for,
// past the kernel's cap for unprivileged requests (net.core.rmem_max).
TEST(EnetTransportTest, WithTheRightToTheServersReceiveBufferGoesPastTheKernelsCap) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    SetLogOutputEnabled(false);
    std::unique_ptr<ServerTransport> server = MakeEnetServerTransport(0);
    ASSERT_TRUE(server->Start());
    // Linux reports twice the bytes it accounts.
    EXPECT_GE(EnetReceiveBufferBytes(*server), 32 * 1024 * 1024);
    server->Stop();
    SetLogOutputEnabled(true);
}

}  // namespace
}  // namespace engine::testing
