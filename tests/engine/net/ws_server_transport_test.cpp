// The server's WebSocket listener over real sockets on 127.0.0.1, driven by a
// Beast client (tests/support/ws_client.h) in the same thread.
#include "engine/net/ws_server_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/log.h"
#include "support/ws_client.h"

namespace ballfall::test {
namespace {

using engine::TransportEvent;
using Kind = TransportEvent::Kind;

// One server and any number of clients, all driven from the test's own thread: nothing moves on
// either end unless PumpUntil runs. Events pile up in the lists for the whole life of the object
// and are not cleared between pumps, so the tests' counts are totals since the start, not what the
// last pump brought.
struct Ends {
    explicit Ends(const engine::WebSocketLimits& limits = {}) {
        engine::SetLogOutputEnabled(false);
        // Port 0 lets the system pick a free port, so tests do not collide over a fixed number.
        // The real port is therefore read back only after Start.
        server = engine::MakeWebSocketServerTransport(0, limits);
        started = server->Start();
        port = engine::WebSocketBoundPort(*server);
    }
    ~Ends() {
        // The clients go first, while the server still runs; log output, off since the
        // constructor, comes back only once both ends are down.
        clients.clear();
        server->Stop();
        engine::SetLogOutputEnabled(true);
    }

    // Returns before the handshake is known to be done: a test that needs the connection pumps
    // until the Connected event shows up on the end it cares about. The reference outlives later
    // calls, since the vector holds pointers and growing it does not move the clients.
    WsTestClient& AddClient() {
        clients.push_back(std::make_unique<WsTestClient>(port));
        EXPECT_TRUE(clients.back()->Connect());
        // Keeps clientEvents in step with clients: PumpUntil polls client i into list i.
        clientEvents.emplace_back();
        return *clients.back();
    }

    // Polls both ends (bounded in time) until `done` holds.
    bool PumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // The server goes first in each round, so what a client writes in one round reaches
            // the server's list in a later one at the earliest. An exchange both ways needs
            // several rounds, which is why tests wait on a condition and not on a number of polls.
            server->Flush();
            server->Poll(serverEvents);
            for (std::size_t i = 0; i < clients.size(); ++i) {
                clients[i]->Flush();
                clients[i]->Poll(clientEvents[i]);
            }
            // Checked after a round and not before it, so even a condition that already holds
            // costs one round of polling.
            if (done()) return true;
            // The wait is in microseconds: at most about 1 ms between rounds, which keeps the loop
            // from spinning while the clients, polled by the same thread, are still served often.
            server->Wait(1000);
        }
        return false;
    }

    [[nodiscard]] std::size_t Count(const std::vector<TransportEvent>& events, Kind kind) const {
        std::size_t n = 0;
        for (const auto& e : events) n += e.kind == kind ? 1 : 0;
        return n;
    }
    // The id from the earliest Connected event, or 0 when the server has reported none yet, so
    // callers pump for a connection first.
    [[nodiscard]] engine::ConnectionId FirstConnection() const {
        for (const auto& e : serverEvents)
            if (e.kind == Kind::Connected) return e.connection;
        return 0;
    }

    std::unique_ptr<engine::ServerTransport> server;
    bool started = false;
    std::uint16_t port = 0;
    std::vector<std::unique_ptr<WsTestClient>> clients;
    std::vector<TransportEvent> serverEvents;
    // Adding a client may move the inner lists, so index this afresh after AddClient and keep no
    // reference to an element across it.
    std::vector<std::vector<TransportEvent>> clientEvents;
};

TEST(WebSocketServerTransport, CarriesBinaryMessagesBothWaysInOrder) {
    Ends ends;
    ASSERT_TRUE(ends.started);
    ASSERT_NE(ends.port, 0);
    WsTestClient& client = ends.AddClient();
    ASSERT_TRUE(
        ends.PumpUntil([&] { return ends.Count(ends.serverEvents, Kind::Connected) == 1; }));
    ASSERT_TRUE(
        ends.PumpUntil([&] { return ends.Count(ends.clientEvents[0], Kind::Connected) == 1; }));
    const engine::ConnectionId id = ends.FirstConnection();

    // All four messages are queued before the next pump, two in each direction, so both directions
    // are under way at once and the order within each is put to the test.
    client.Send({1, 2, 3});
    client.Send({4});
    ends.server->Send(id, {9, 8, 7, 6});
    ends.server->Send(id, std::vector<std::uint8_t>(100'000, 5));  // several TCP segments
    ASSERT_TRUE(ends.PumpUntil([&] {
        return ends.Count(ends.serverEvents, Kind::Data) == 2 &&
               ends.Count(ends.clientEvents[0], Kind::Data) == 2;
    }));
    std::vector<std::vector<std::uint8_t>> atServer;
    for (const auto& e : ends.serverEvents) {
        if (e.kind == Kind::Data) {
            EXPECT_EQ(e.connection, id);
            atServer.push_back(e.data);
        }
    }
    EXPECT_EQ(atServer, (std::vector<std::vector<std::uint8_t>>{{1, 2, 3}, {4}}));
    std::vector<std::vector<std::uint8_t>> atClient;
    for (const auto& e : ends.clientEvents[0])
        if (e.kind == Kind::Data) atClient.push_back(e.data);
    ASSERT_EQ(atClient.size(), 2u);
    EXPECT_EQ(atClient[0], (std::vector<std::uint8_t>{9, 8, 7, 6}));
    EXPECT_EQ(atClient[1], std::vector<std::uint8_t>(100'000, 5));
}

TEST(WebSocketServerTransport, KnowsTheAddressEachConnectionCameFrom) {
    Ends ends;
    ends.AddClient();
    ASSERT_TRUE(
        ends.PumpUntil([&] { return ends.Count(ends.serverEvents, Kind::Connected) == 1; }));
    // The per-address connection limits count WebSocket peers too.
    EXPECT_EQ(ends.server->PeerAddress(ends.FirstConnection()), "127.0.0.1");
    // Only one client has connected, so this id belongs to no connection; the lookup has to cope
    // with that too.
    EXPECT_EQ(ends.server->PeerAddress(ends.FirstConnection() + 100), "");
}

TEST(WebSocketServerTransport, AClientThatLeavesIsReportedOnce) {
    Ends ends;
    ends.AddClient();
    ASSERT_TRUE(
        ends.PumpUntil([&] { return ends.Count(ends.serverEvents, Kind::Connected) == 1; }));
    ends.clients[0]->Disconnect();
    ASSERT_TRUE(
        ends.PumpUntil([&] { return ends.Count(ends.serverEvents, Kind::Disconnected) == 1; }));
    EXPECT_EQ(ends.serverEvents.back().connection, ends.FirstConnection());
    EXPECT_EQ(ends.serverEvents.back().reason, 0u) << "a lost connection, not a misbehaving one";
    // The condition never holds, so this pumps for the full 200 ms and returns false by design;
    // the result is ignored. A second report would arrive in that time and raise the count below.
    ends.PumpUntil([] { return false; }, std::chrono::milliseconds(200));  // nothing more follows
    EXPECT_EQ(ends.Count(ends.serverEvents, Kind::Disconnected), 1u);
}

TEST(WebSocketServerTransport, ADisconnectFromTheServerDeliversWhatWasQueuedFirst) {
    Ends ends;
    ends.AddClient();
    ASSERT_TRUE(ends.PumpUntil([&] { return ends.Count(ends.clientEvents[0], Kind::Connected); }));
    const engine::ConnectionId id = ends.FirstConnection();
    ends.server->Send(id, {42});
    ends.server->Disconnect(id, engine::CloseReason::None);
    ASSERT_TRUE(
        ends.PumpUntil([&] { return ends.Count(ends.clientEvents[0], Kind::Disconnected) == 1; }));
    ASSERT_EQ(ends.Count(ends.clientEvents[0], Kind::Data), 1u);
    // Index 1 checks the order as well: Connected is at 0, the data must come next, and the
    // disconnection after it.
    EXPECT_EQ(ends.clientEvents[0][1].data, std::vector<std::uint8_t>{42});
    EXPECT_EQ(ends.Count(ends.serverEvents, Kind::Disconnected), 0u) << "the server let it go";
}

// Each bound ends the offending connection, reported as a disconnection;
// the other connection stays.
TEST(WebSocketServerTransport, BoundsEndOnlyTheOffendingConnection) {
    struct Case {
        // Shown by SCOPED_TRACE, so a failure in the shared loop below names the case it came
        // from.
        std::string name;
        std::function<void(WsTestClient&, engine::ServerTransport&, engine::ConnectionId)> offend;
    };
    const std::vector<Case> cases = {
        {"a text message", [](WsTestClient& c, auto&, auto) { c.SendText("hello"); }},
        {"a message over the size bound",
         [](WsTestClient& c, auto&, auto) { c.Send(std::vector<std::uint8_t>(2049, 1)); }},
        {"a reader that falls behind by more than the queue bound",
         [](WsTestClient&, engine::ServerTransport& s, engine::ConnectionId id) {
             // Queued in one step, before any of it can be written.
             for (int i = 0; i < 5; ++i) s.Send(id, std::vector<std::uint8_t>(1000, 2));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::WebSocketLimits limits;
        // The bounds are small so that each case crosses just one. 2049 bytes is one over the
        // message bound, while five messages of 1000 are each well under it but add up to 5000,
        // over the queue bound of 4000.
        limits.maxMessageBytes = 2048;
        limits.maxQueuedBytes = 4000;
        Ends ends(limits);
        ends.AddClient();
        ends.AddClient();
        ASSERT_TRUE(
            ends.PumpUntil([&] { return ends.Count(ends.serverEvents, Kind::Connected) == 2; }));
        const engine::ConnectionId offender = ends.FirstConnection();
        const std::size_t offenderIndex = 0;  // the first to connect is the first client
        // The server's report does not show that the client's own handshake has finished, so
        // client 0 is waited for separately before it offends.
        ASSERT_TRUE(
            ends.PumpUntil([&] { return ends.Count(ends.clientEvents[0], Kind::Connected); }));
        c.offend(*ends.clients[offenderIndex], *ends.server, offender);
        ASSERT_TRUE(
            ends.PumpUntil([&] { return ends.Count(ends.serverEvents, Kind::Disconnected) == 1; }));
        EXPECT_EQ(ends.serverEvents.back().connection, offender);
        // A kick by the transport: the server holds no seat for it.
        EXPECT_EQ(ends.serverEvents.back().reason, TransportEvent::Misbehaved);
        // The bystander is tried after the kick: its message has to arrive, and under an id other
        // than the offender's.
        ends.clients[1]->Send({7});
        ASSERT_TRUE(ends.PumpUntil([&] { return ends.Count(ends.serverEvents, Kind::Data) == 1; }));
        EXPECT_NE(ends.serverEvents.back().connection, offender);
    }
}

// A server that stops says so in its close frame, even when it stops right
// after letting its connections go (as the network server does); one that
// only drops a connection does not.
TEST(WebSocketServerTransport, AStoppingServerTellsItsClientsItCloses) {
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing" : "dropping one");
        Ends ends;
        ends.AddClient();
        ASSERT_TRUE(
            ends.PumpUntil([&] { return ends.Count(ends.clientEvents[0], Kind::Connected); }));
        // Set before the Disconnect, so the server is already marked as closing when it lets the
        // connection go. The other round leaves the mark out and expects a plain reason of 0.
        if (closing) ends.server->SetClosing();
        ends.server->Disconnect(ends.FirstConnection(), engine::CloseReason::None);
        // The pump below goes on calling Flush, Poll and Wait on the stopped server, and the
        // destructor stops it a second time, so the transport has to accept all of these after
        // Stop.
        if (closing) ends.server->Stop();
        ASSERT_TRUE(
            ends.PumpUntil([&] { return ends.Count(ends.clientEvents[0], Kind::Disconnected); }));
        EXPECT_EQ(ends.clientEvents[0].back().reason, closing ? TransportEvent::ServerClosing : 0u);
    }
}

// A connection the server closes on purpose carries why in its close code,
// and a client that leaves on purpose says so the same way; a client that
// just goes (or an older one, closing with 1000) is a lost link.
TEST(WebSocketServerTransport, CloseCodesCarryWhyAConnectionEnded) {
    for (const engine::CloseReason reason :
         {engine::CloseReason::Idle, engine::CloseReason::ServerFull,
          engine::CloseReason::Kicked}) {
        SCOPED_TRACE(std::string(engine::CloseReasonName(reason)));
        Ends ends;
        ends.AddClient();
        ASSERT_TRUE(
            ends.PumpUntil([&] { return ends.Count(ends.clientEvents[0], Kind::Connected); }));
        ends.server->Drop(ends.FirstConnection(), reason);
        ASSERT_TRUE(
            ends.PumpUntil([&] { return ends.Count(ends.clientEvents[0], Kind::Disconnected); }));
        // The client reports the reason in its wire form, so the expected value goes through
        // ToWire as well.
        EXPECT_EQ(ends.clientEvents[0].back().reason, engine::ToWire(reason));
    }
    for (const bool leaves : {true, false}) {
        SCOPED_TRACE(leaves ? "leaves" : "closes without a reason");
        Ends ends;
        WsTestClient& client = ends.AddClient();
        ASSERT_TRUE(
            ends.PumpUntil([&] { return ends.Count(ends.serverEvents, Kind::Connected) == 1; }));
        if (leaves) {
            client.Leave();
        } else {
            // 1000 is WebSocket's code for a normal closure. It says nothing about leaving on
            // purpose, so the server reports 0, just as for the client that disconnects in
            // AClientThatLeavesIsReportedOnce.
            client.CloseWith(1000);
        }
        ASSERT_TRUE(
            ends.PumpUntil([&] { return ends.Count(ends.serverEvents, Kind::Disconnected) == 1; }));
        EXPECT_EQ(ends.serverEvents.back().reason, leaves ? TransportEvent::Left : 0u);
    }
}

TEST(WebSocketServerTransport, RefusesConnectionsOverTheBound) {
    engine::WebSocketLimits limits;
    limits.maxConnections = 1;
    Ends ends(limits);
    ends.AddClient();
    // The first client must hold the only place before the second one tries; otherwise it would
    // not be settled which of them is refused.
    ASSERT_TRUE(ends.PumpUntil([&] { return ends.Count(ends.clientEvents[0], Kind::Connected); }));
    // AddClient still expects Connect to succeed here: the refusal shows only later, as a
    // Disconnected event with no Connected before it. The server's list never mentions the refused
    // client as connected.
    ends.AddClient();
    ASSERT_TRUE(
        ends.PumpUntil([&] { return ends.Count(ends.clientEvents[1], Kind::Disconnected); }));
    EXPECT_EQ(ends.Count(ends.clientEvents[1], Kind::Connected), 0u);
    EXPECT_EQ(ends.Count(ends.serverEvents, Kind::Connected), 1u);
}

}  // namespace
}  // namespace ballfall::test
