#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/net/enet_transport.h"
#include "net_test_support.h"

namespace engine::testing {
namespace {

// Real worlds on real clocks over ENet on 127.0.0.1, stepped until a
// condition holds or a few seconds pass.
class EnetWorld {
public:
    EnetWorld(bool headless)
        : world({.headless = headless, .recordLog = true}),
          net(world.EmplaceService<NetworkManager>(world)) {
        RegisterTestTemplates(net);
    }
    World world;
    NetworkManager& net;
};

template <class Condition>
bool StepUntil(std::vector<EnetWorld*> worlds, Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        for (EnetWorld* w : worlds) w->world.Step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(EnetTransportTest, CommandAndTargetCallRoundTripOnLoopback) {
    SetLogOutputEnabled(false);
    EnetWorld server(true);
    server.net.port = 0;  // any free port
    {
        World::Scope scope(server.world);
        ASSERT_TRUE(server.net.StartServer());
    }
    const std::uint16_t port = EnetBoundPort(server.net.Server()->Transport());
    ASSERT_NE(port, 0);

    EnetWorld a(false);
    EnetWorld b(false);
    for (EnetWorld* client : {&a, &b}) {
        client->net.serverAddress = "127.0.0.1";
        client->net.port = port;
        World::Scope scope(client->world);
        ASSERT_TRUE(client->net.StartClient());
    }
    auto bothSeeBoth = [&] {
        return a.net.Client()->LocalPlayer() && b.net.Client()->LocalPlayer() &&
               a.net.Client()->Objects().Count() == 2 && b.net.Client()->Objects().Count() == 2;
    };
    ASSERT_TRUE(StepUntil({&server, &a, &b}, bothSeeBoth));

    Probe& own = *a.net.Client()->LocalPlayer()->GetComponent<Probe>();
    {
        World::Scope scope(a.world);
        own.Send(&Probe::CmdAdd, 5);
    }
    ASSERT_TRUE(StepUntil({&server, &a, &b}, [&] { return !own.echoes.empty(); }));
    EXPECT_EQ(own.echoes, std::vector<std::string>{"added 5"});
    EXPECT_EQ(own.countSeenByEcho, std::vector<std::int32_t>{5});

    // A client that goes away is a departure on the server and leaves b's view.
    {
        World::Scope scope(a.world);
        a.net.StopClient();
    }
    ASSERT_TRUE(StepUntil({&server, &b}, [&] { return b.net.Client()->Objects().Count() == 1; }));
    EXPECT_EQ(server.net.Server()->Connections().size(), 1u);
    SetLogOutputEnabled(true);
}

// The server's transport takes a burst of connections in one poll, although
// ENet ends a service at every connection it completes; past its poll's time
// budget it leaves the rest for the next polls, and loses none of them.
TEST(EnetTransportTest, ABurstOfConnectionsIsTakenInOnePollWithinItsBudget) {
    constexpr std::size_t Clients = 24;
    struct Case {
        const char* name;
        Micros advancePerRead;  // how far the budget's clock moves each time it is read
        bool onePoll;
    };
    const Case cases[] = {
        {"within the budget", 0, true},
        {"past the budget after each service", 10'000, false},
    };
    SetLogOutputEnabled(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Micros clock = 0;
        std::unique_ptr<ServerTransport> server = MakeEnetServerTransport(
            0, {.micros = 4'000, .now = [&] { return clock += c.advancePerRead; }});
        ASSERT_TRUE(server->Start());
        const std::uint16_t port = EnetBoundPort(*server);
        std::vector<std::unique_ptr<ClientTransport>> clients;
        std::vector<TransportEvent> events;
        for (std::size_t i = 0; i < Clients; ++i) {
            clients.push_back(MakeEnetClientTransport("127.0.0.1", port));
            ASSERT_TRUE(clients.back()->Connect());
            clients.back()->Poll(events);  // the connect request goes out
        }
        // The server answers every request; a client is connected once it
        // has the answer, and acknowledges it in the same poll.
        const auto connected = [&](std::size_t count) {
            std::size_t seen = 0;
            for (const TransportEvent& event : events)
                seen += event.kind == TransportEvent::Kind::Connected ? 1 : 0;
            return seen == count;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        events.clear();
        std::vector<TransportEvent> serverEvents;
        while (!connected(Clients) && std::chrono::steady_clock::now() < deadline) {
            server->Poll(serverEvents);
            for (auto& client : clients) client->Poll(events);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(connected(Clients));
        ASSERT_TRUE(serverEvents.empty())
            << "the server's connections complete with the acknowledgements";
        // Every acknowledgement is in the server's socket by now.
        std::vector<TransportEvent> taken;
        server->Poll(taken);
        if (c.onePoll) {
            EXPECT_EQ(taken.size(), Clients);
        } else {
            EXPECT_LT(taken.size(), Clients);
            for (std::size_t poll = 0; poll < Clients; ++poll) server->Poll(taken);
            EXPECT_EQ(taken.size(), Clients);
        }
        for (const TransportEvent& event : taken)
            EXPECT_EQ(event.kind, TransportEvent::Kind::Connected);
        clients.clear();
        server->Stop();
    }
    SetLogOutputEnabled(true);
}

// What the server has queued to a client counts until the client has
// acknowledged it; a dropped client's queue goes at once.
TEST(EnetTransportTest, QueuedBytesCountWhatTheClientHasNotAcknowledged) {
    SetLogOutputEnabled(false);
    std::unique_ptr<ServerTransport> server = MakeEnetServerTransport(0);
    ASSERT_TRUE(server->Start());
    std::unique_ptr<ClientTransport> client =
        MakeEnetClientTransport("127.0.0.1", EnetBoundPort(*server));
    ASSERT_TRUE(client->Connect());
    std::vector<TransportEvent> serverEvents;
    std::vector<TransportEvent> clientEvents;
    auto pump = [&](bool clientReads, auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            server->Poll(serverEvents);
            if (clientReads) client->Poll(clientEvents);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    ASSERT_TRUE(pump(true, [&] { return !serverEvents.empty() && !clientEvents.empty(); }));
    ASSERT_EQ(serverEvents.front().kind, TransportEvent::Kind::Connected);
    const ConnectionId id = serverEvents.front().connection;
    EXPECT_EQ(server->QueuedBytes(id), 0u);

    // The client stops reading: nothing it is sent is acknowledged.
    for (int i = 0; i < 50; ++i) server->Send(id, std::vector<std::uint8_t>(1000, 7));
    server->Flush();
    EXPECT_EQ(server->QueuedBytes(id), 50'000u);
    int polls = 0;
    (void)pump(false, [&] { return ++polls > 50; });
    EXPECT_EQ(server->QueuedBytes(id), 50'000u) << "after 50 polls of the server alone";

    // It reads again: acknowledged, the count goes down to nothing.
    EXPECT_TRUE(pump(true, [&] { return server->QueuedBytes(id) == 0; }));

    for (int i = 0; i < 20; ++i) server->Send(id, std::vector<std::uint8_t>(5000, 9));
    server->Flush();
    EXPECT_EQ(server->QueuedBytes(id), 100'000u);
    server->Drop(id, CloseReason::Kicked);
    EXPECT_EQ(server->QueuedBytes(id), 0u);
    EXPECT_TRUE(pump(true, [&] {
        return std::any_of(clientEvents.begin(), clientEvents.end(), [](const TransportEvent& e) {
            return e.kind == TransportEvent::Kind::Disconnected;
        });
    })) << "the client learns";
    client.reset();
    server->Stop();
    SetLogOutputEnabled(true);
}

// A client names its socket from the connect on, so that one loop can wait
// on many clients; the socket becomes readable when the server sends.
TEST(EnetTransportTest, AClientNamesTheSocketItsServerSendsTo) {
    SetLogOutputEnabled(false);
    std::unique_ptr<ServerTransport> server = MakeEnetServerTransport(0);
    ASSERT_TRUE(server->Start());
    std::unique_ptr<ClientTransport> client =
        MakeEnetClientTransport("127.0.0.1", EnetBoundPort(*server));
    std::vector<WaitDescriptor> descriptors;
    client->WaitDescriptors(descriptors);
    EXPECT_TRUE(descriptors.empty()) << "no socket before the connect";
    ASSERT_TRUE(client->Connect());
    client->WaitDescriptors(descriptors);
    ASSERT_EQ(descriptors.size(), 1u);
    const int fd = descriptors.front().fd;
    const auto readable = [fd] {
        pollfd watched{fd, POLLIN, 0};
        return poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
    };
    std::vector<TransportEvent> serverEvents;
    std::vector<TransportEvent> clientEvents;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((serverEvents.empty() || clientEvents.empty()) &&
           std::chrono::steady_clock::now() < deadline) {
        server->Poll(serverEvents);
        client->Poll(clientEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(serverEvents.empty());
    ASSERT_FALSE(clientEvents.empty());
    client->Poll(clientEvents);
    EXPECT_FALSE(readable()) << "everything read";

    server->Send(serverEvents.front().connection, {1, 2, 3});
    server->Flush();
    bool woke = false;
    while (!woke && std::chrono::steady_clock::now() < deadline) woke = readable();
    EXPECT_TRUE(woke);
    clientEvents.clear();
    client->Poll(clientEvents);
    ASSERT_EQ(clientEvents.size(), 1u);
    EXPECT_EQ(clientEvents.front().data, (std::vector<std::uint8_t>{1, 2, 3}));
    client.reset();
    server->Stop();
    SetLogOutputEnabled(true);
}

// ENet's disconnect data carries why a connection ended: the server's
// reason reaches the client, a client that leaves says so, and one that
// just disconnects (as an older client does) is a lost link.
TEST(EnetTransportTest, DisconnectDataCarriesWhyAConnectionEnded) {
    SetLogOutputEnabled(false);
    std::unique_ptr<ServerTransport> server = MakeEnetServerTransport(0);
    ASSERT_TRUE(server->Start());
    const std::uint16_t port = EnetBoundPort(*server);
    enum class End { ServerSaysIdle, ClientLeaves, ClientDisconnects };
    for (const End end : {End::ServerSaysIdle, End::ClientLeaves, End::ClientDisconnects}) {
        SCOPED_TRACE(static_cast<int>(end));
        std::unique_ptr<ClientTransport> client = MakeEnetClientTransport("127.0.0.1", port);
        ASSERT_TRUE(client->Connect());
        std::vector<TransportEvent> serverEvents;
        std::vector<TransportEvent> clientEvents;
        auto pump = [&](auto done) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!done() && std::chrono::steady_clock::now() < deadline) {
                server->Poll(serverEvents);
                if (client) client->Poll(clientEvents);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return done();
        };
        auto last = [](const std::vector<TransportEvent>& events) -> const TransportEvent* {
            for (auto it = events.rbegin(); it != events.rend(); ++it) {
                if (it->kind == TransportEvent::Kind::Disconnected) return &*it;
            }
            return nullptr;
        };
        ASSERT_TRUE(pump([&] { return !serverEvents.empty() && !clientEvents.empty(); }));
        const ConnectionId id = serverEvents.front().connection;
        switch (end) {
            case End::ServerSaysIdle:
                server->Disconnect(id, CloseReason::Idle);
                server->Flush();
                ASSERT_TRUE(pump([&] { return last(clientEvents) != nullptr; }));
                EXPECT_EQ(last(clientEvents)->reason, ToWire(CloseReason::Idle));
                break;
            case End::ClientLeaves:
            case End::ClientDisconnects:
                if (end == End::ClientLeaves) {
                    client->Leave();
                } else {
                    client->Disconnect();
                }
                ASSERT_TRUE(pump([&] { return last(serverEvents) != nullptr; }));
                EXPECT_EQ(last(serverEvents)->connection, id);
                EXPECT_EQ(last(serverEvents)->reason,
                          end == End::ClientLeaves ? TransportEvent::Left : 0u);
                break;
        }
    }
    server->Stop();
    SetLogOutputEnabled(true);
}

// ENet walks the server's peer slots in every service and flush: the walk
// follows the connections in use, not the 4,095 slots the host holds, and
// no connection is refused for it, however many arrive at once.
TEST(EnetTransportTest, PeerSlotWalkFollowsTheConnectionsInUse) {
    constexpr std::size_t Margin = 256;           // free slots walked above the top
    constexpr std::size_t Clients = Margin + 44;  // more requests than the margin at once
    SetLogOutputEnabled(false);
    std::unique_ptr<ServerTransport> server = MakeEnetServerTransport(0);
    ASSERT_TRUE(server->Start());
    EXPECT_EQ(EnetPeerSlotsWalked(*server), Margin) << "nobody connected";
    const std::uint16_t port = EnetBoundPort(*server);
    std::vector<std::unique_ptr<ClientTransport>> clients;
    std::vector<TransportEvent> clientEvents;
    std::vector<TransportEvent> serverEvents;
    for (std::size_t i = 0; i < Clients; ++i) {
        clients.push_back(MakeEnetClientTransport("127.0.0.1", port));
        ASSERT_TRUE(clients.back()->Connect());
        clients.back()->Poll(clientEvents);  // the request goes out
    }
    const auto count = [](const std::vector<TransportEvent>& events, TransportEvent::Kind kind) {
        return static_cast<std::size_t>(std::count_if(
            events.begin(), events.end(), [&](const TransportEvent& e) { return e.kind == kind; }));
    };
    auto pump = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            server->Poll(serverEvents);
            for (auto& client : clients)
                if (client) client->Poll(clientEvents);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    ASSERT_TRUE(pump([&] {
        return count(serverEvents, TransportEvent::Kind::Connected) == Clients &&
               count(clientEvents, TransportEvent::Kind::Connected) == Clients;
    }));
    EXPECT_EQ(EnetPeerSlotsWalked(*server), Clients + Margin);

    // A departure below the top leaves a gap that the next newcomer fills:
    // the walk does not grow.
    clients[10]->Disconnect();
    ASSERT_TRUE(pump([&] { return count(serverEvents, TransportEvent::Kind::Disconnected) == 1; }));
    EXPECT_EQ(EnetPeerSlotsWalked(*server), Clients + Margin);
    clients[10] = MakeEnetClientTransport("127.0.0.1", port);
    ASSERT_TRUE(clients[10]->Connect());
    ASSERT_TRUE(
        pump([&] { return count(serverEvents, TransportEvent::Kind::Connected) == Clients + 1; }));
    EXPECT_EQ(EnetPeerSlotsWalked(*server), Clients + Margin);

    // Everyone leaves, the top first among them: the walk shrinks back.
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) (*it)->Disconnect();
    ASSERT_TRUE(pump(
        [&] { return count(serverEvents, TransportEvent::Kind::Disconnected) == Clients + 1; }));
    EXPECT_EQ(EnetPeerSlotsWalked(*server), Margin);
    // And the slots above serve again when the walk grows.
    clients.clear();
    clients.push_back(MakeEnetClientTransport("127.0.0.1", port));
    ASSERT_TRUE(clients.back()->Connect());
    ASSERT_TRUE(
        pump([&] { return count(serverEvents, TransportEvent::Kind::Connected) == Clients + 2; }));
    EXPECT_EQ(EnetPeerSlotsWalked(*server), 1 + Margin);
    clients.clear();
    server->Stop();
    SetLogOutputEnabled(true);
}

}  // namespace
}  // namespace engine::testing
