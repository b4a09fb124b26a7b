// What one connection may cost the server: the bytes queued to it, what it
// sees of matches only their owners see, and how long it may idle there.

#include <gtest/gtest.h>

#include "engine/net/net_messages.h"
#include "net_test_support.h"

namespace engine::testing {
namespace {

// Each test builds a harness with small limits set through its setup callback, then pushes a
// connection up to or past one of them by stepping the server and its clients by hand. Traffic
// comes from injected command packets, whose roughly 1 kB replies fill the backlog of a client
// that is not stepped. Visibility and idling are driven by moving players between Lobby, which is
// owner-only, and Room. Connection ids start at 1, so client n is connection n + 1 in the calls on
// the server. The last test uses the in-memory transport alone.
constexpr std::size_t SoftBytes = 2'000;
constexpr std::size_t HardBytes = 8'000;
constexpr Micros IdleMicros = 10'000'000;  // 10 s
const Guid Lobby = Guid::Empty();
// Differs from Lobby in its first byte and is absent from ownerOnlyMatches, so players here see
// each other.
const Guid Room = Guid(std::array<std::uint8_t, Guid::Size>{7});

void RegisterLimited(NetworkManager& net) {
    RegisterTestTemplates(net);
    net.limits.backlogSoftBytes = SoftBytes;
    net.limits.backlogHardBytes = HardBytes;
    net.limits.ownerOnlyMatches = {Lobby};
    net.limits.idleMicros = IdleMicros;
}

Probe& ProbeOf(NetworkObject& object) { return *object.GetComponent<Probe>(); }

// A command that makes the server send its sender about 1 kB: a long label,
// replicated back to the owner.
std::vector<std::uint8_t> LongName(NetHarness& h, std::size_t client, char fill) {
    // Only builds the packet; the caller injects it under the connection that owns this player.
    // The ids are read from the server's own copy of the player.
    NetWriter arguments;
    arguments.Write(std::string(1000, fill));
    Probe& probe = ProbeOf(h.ServerPlayer(client));
    return CallPacket(probe.Object().GetNetId(), probe.ComponentIndex(), CallIdOf(probe, "CmdName"),
                      arguments.Bytes());
}

void SetMatch(NetHarness& h, std::size_t client, const Guid& match) {
    // The change is made inside the server world's scope; clients see its effect only after the
    // harness has run further rounds.
    World::Scope scope(h.server->world);
    h.ServerPlayer(client).GetComponent<MatchComponent>()->SetMatchId(match);
}

// Client 0 keeps asking and never reads; client 1 asks as much and reads.
TEST(ServerLimitsTest, AClientThatDoesNotReadIsCutOffThenDropped) {
    NetHarness h(2, &RegisterLimited);
    NetworkServer& server = h.Server();
    bool wasBacklogged = false;
    int step = 0;
    for (; step < 40 && server.PlayerObject(1) != nullptr; ++step) {
        // The letter changes each step, so each command gives the label a new value and there is
        // something to replicate.
        const char fill = static_cast<char>('a' + step % 26);
        h.network.InjectToServer(1, LongName(h, 0, fill));
        h.network.InjectToServer(2, LongName(h, 1, fill));
        h.server->Step();
        // Only client 1 is stepped. Client 0 never is, so what is sent to it stays queued.
        h.clients[1]->Step();
        if (server.PlayerObject(1) == nullptr) break;
        // The bound may be passed by the last packet added, hence the allowance of 1,100 bytes for
        // one label of 1,000 characters and its framing.
        EXPECT_LE(server.Backlog(1), HardBytes + 1'100) << step;
        wasBacklogged = wasBacklogged || server.IsBacklogged(1);
        EXPECT_FALSE(server.IsBacklogged(2)) << "it reads what it is sent";
    }
    // No command was refused, so the drop comes from the unread bytes and not from the calls
    // themselves.
    for (const LogRecord& record : h.server->world.LogRecords()) {
        EXPECT_EQ(record.message.find("Refused"), std::string::npos) << record.message;
    }
    EXPECT_TRUE(wasBacklogged);
    EXPECT_EQ(server.PlayerObject(1), nullptr) << "dropped after " << step << " steps";
    EXPECT_TRUE(h.server->LoggedContaining("Dropping connection 1:"));
    EXPECT_TRUE(h.server->LoggedContaining("not acknowledged"));
    EXPECT_NE(server.PlayerObject(2), nullptr) << "a reader stays";
    EXPECT_EQ(server.Backlog(1), 0u) << "nothing is held for a dropped connection";
}

TEST(ServerLimitsTest, ABackloggedClientThatReadsIsServedAgain) {
    NetHarness h(1, &RegisterLimited);
    // Three labels make a little over 3,000 bytes: above the soft bound of 2,000, below the hard
    // one of 8,000, so the client is backlogged but still connected.
    for (int i = 0; i < 3; ++i) {
        h.network.InjectToServer(1, LongName(h, 0, static_cast<char>('a' + i)));
        h.server->Step();
    }
    EXPECT_TRUE(h.Server().IsBacklogged(1));
    // One client step reads everything queued, and the backlog clears without another server step.
    h.clients[0]->Step();
    EXPECT_EQ(h.Server().Backlog(1), 0u);
    EXPECT_FALSE(h.Server().IsBacklogged(1));
}

TEST(ServerLimitsTest, ObjectsInAnOwnerOnlyMatchAreSeenByTheirOwnersOnly) {
    NetHarness h(3, &RegisterLimited);
    auto sees = [&](std::size_t c, std::size_t p) {
        return h.CopyOn(c, h.ServerPlayer(p)) != nullptr;
    };
    for (std::size_t c = 0; c < 3; ++c) {
        for (std::size_t p = 0; p < 3; ++p) EXPECT_EQ(sees(c, p), c == p) << c << " sees " << p;
    }
    std::shared_ptr<NetworkObject> unowned;
    {
        World::Scope scope(h.server->world);
        // It has no owner and is given no match, so no client may see it.
        unowned = h.server->net.SpawnFromTemplate("Thing");
    }
    h.Settle();
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(h.CopyOn(c, *unowned), nullptr) << c;

    SetMatch(h, 0, Room);
    SetMatch(h, 1, Room);
    h.Settle();
    EXPECT_TRUE(sees(0, 1));
    EXPECT_TRUE(sees(1, 0));
    EXPECT_FALSE(sees(2, 0));
    SetMatch(h, 1, Lobby);
    h.Settle();
    EXPECT_FALSE(sees(0, 1));
    EXPECT_FALSE(sees(1, 0));
    // Clients 1 and 2 now share the lobby, yet sharing an owner-only match does not make them
    // visible to each other.
    EXPECT_FALSE(sees(1, 2));
    EXPECT_TRUE(sees(1, 1));
}

TEST(ServerLimitsTest, AConnectionIdlingInAnOwnerOnlyMatchIsClosed) {
    NetHarness h(3, &RegisterLimited);
    SetMatch(h, 2, Room);  // client 2 is in a room: it never idles out
    NetworkServer& server = h.Server();
    // 12 s in 0.02 s rounds; client 1 is active every 4 s.
    for (int round = 0; round < 600; ++round) {
        // Connection 2 is noted at rounds 0, 200 and 400, so its idle time stays near 4 s, well
        // under the bound of 10 s.
        if (round % 200 == 0) server.NoteActivity(2);
        h.Round();
        // By now 451 rounds have run, about 9.02 s, just short of the bound.
        if (round == 450) {
            EXPECT_NE(server.PlayerObject(1), nullptr) << "idle for 9 s";
        }
    }
    EXPECT_EQ(server.PlayerObject(1), nullptr);
    EXPECT_TRUE(h.server->LoggedContaining("Dropping connection 1: idle for 10 s"));
    EXPECT_NE(server.PlayerObject(2), nullptr) << "active";
    EXPECT_NE(server.PlayerObject(3), nullptr) << "in a room";
    EXPECT_FALSE(h.clients[0]->net.IsClientActive()) << "its client learns";

    // Back in the lobby from the room, the idle time starts again.
    SetMatch(h, 2, Lobby);
    // 400 rounds are 8 s and the 150 after them make 11 s. Had the 12 s spent in the room counted,
    // the connection would be gone before the first check.
    for (int round = 0; round < 400; ++round) h.Round();
    EXPECT_NE(server.PlayerObject(3), nullptr) << "8 s in the lobby";
    for (int round = 0; round < 150; ++round) h.Round();
    EXPECT_EQ(server.PlayerObject(3), nullptr) << "11 s in the lobby";
}

TEST(ServerLimitsTest, WithoutAnIdleBoundNobodyIsClosed) {
    NetHarness h(1, [](NetworkManager& net) {
        RegisterLimited(net);
        // Set after RegisterLimited, which would otherwise put the 10 s bound back; zero turns the
        // idle check off.
        net.limits.idleMicros = 0;
    });
    for (int round = 0; round < 1000; ++round) h.server->Step();
    EXPECT_NE(h.Server().PlayerObject(1), nullptr);
}

TEST(MemoryTransportTest, ClientEndsThatAreGoneAreForgotten) {
    MemoryNetwork network;
    auto server = network.MakeServer();
    ASSERT_TRUE(server->Start());
    auto kept = network.MakeClient();
    ASSERT_TRUE(kept->Connect());
    std::vector<TransportEvent> events;
    for (int i = 0; i < 1000; ++i) {
        auto client = network.MakeClient();
        ASSERT_TRUE(client->Connect());
        // The kept client connected first and is connection 1, so the client of pass i is
        // connection i + 2. It never reads these three bytes.
        server->Send(static_cast<ConnectionId>(i + 2), {1, 2, 3});
        // Even passes vanish from the network before the client is destroyed at the end of the
        // pass; odd ones are only destroyed. Both ways must leave no client end behind.
        if (i % 2 == 0) network.Vanish(static_cast<ConnectionId>(i + 2));
        server->Poll(events);
    }
    EXPECT_EQ(network.ClientEnds(), 1u);
    EXPECT_EQ(server->QueuedBytes(1), 0u);
    server->Send(1, {1, 2, 3, 4});
    EXPECT_EQ(server->QueuedBytes(1), 4u) << "not yet read";
    kept->Poll(events);
    EXPECT_EQ(server->QueuedBytes(1), 0u);
}

}  // namespace
}  // namespace engine::testing
