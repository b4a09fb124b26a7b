// The server's flush: what it reads of the changed objects and how it builds
// each connection's packet from reused buffers.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/net/net_messages.h"
#include "net_test_support.h"

namespace engine::testing {
namespace {

// More components than the flush keeps one change bit each for (31 and up
// share the last bit).
constexpr std::size_t WideComponents = 34;

void RegisterWithWide(NetworkManager& net) {
    RegisterTestTemplates(net);
    net.RegisterTemplate("Wide", [](NetworkObject& o) {
        for (std::size_t i = 0; i < WideComponents; ++i) o.AddComponent<Probe>();
    });
}

Probe& ProbeOf(NetworkObject& object) { return *object.GetComponent<Probe>(); }

Probe& ProbeAt(NetworkObject& object, std::size_t index) {
    return *static_cast<Probe*>(object.ComponentAt(index));
}

struct ChangedComponents {
    const char* name;
    std::set<std::size_t> changed;
};

class ServerFlushWideTest : public ::testing::TestWithParam<ChangedComponents> {};

TEST_P(ServerFlushWideTest, OnlyTheChangedComponentsReachTheClients) {
    NetHarness h(1, &RegisterWithWide);
    std::shared_ptr<NetworkObject> wide;
    {
        World::Scope scope(h.server->world);
        wide = h.server->net.SpawnFromTemplate("Wide");
    }
    h.Settle();
    {
        World::Scope scope(h.server->world);
        for (std::size_t index : GetParam().changed)
            ProbeAt(*wide, index).count = static_cast<std::int32_t>(index) + 100;
    }
    h.Settle();
    NetworkObject* copy = h.CopyOn(0, *wide);
    ASSERT_NE(copy, nullptr);
    for (std::size_t i = 0; i < WideComponents; ++i) {
        const std::int32_t expected =
            GetParam().changed.contains(i) ? static_cast<std::int32_t>(i) + 100 : 0;
        EXPECT_EQ(ProbeAt(*copy, i).count.Get(), expected) << "component " << i;
        EXPECT_EQ(ProbeAt(*wide, i).DirtyMask(), 0u) << "component " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Components, ServerFlushWideTest,
                         ::testing::Values(ChangedComponents{"first", {0}},
                                           ChangedComponents{"below_shared", {30}},
                                           ChangedComponents{"first_shared", {31}},
                                           ChangedComponents{"last_shared", {33}},
                                           ChangedComponents{"mixed", {1, 29, 32, 33}}),
                         [](const ::testing::TestParamInfo<ChangedComponents>& param) {
                             return param.param.name;
                         });

TEST(ServerFlushTest, ChangesOfAStepGoOutOncePerObjectInIdOrder) {
    NetHarness h(1);
    std::vector<std::shared_ptr<NetworkObject>> things;
    {
        World::Scope scope(h.server->world);
        for (int i = 0; i < 4; ++i) things.push_back(h.server->net.SpawnFromTemplate("Global"));
    }
    h.Settle();
    h.packets.recording = true;
    {
        World::Scope scope(h.server->world);
        // Newest first, and each one twice: one state message each, oldest first.
        for (auto it = things.rbegin(); it != things.rend(); ++it) {
            (*it)->GetComponent<Probe>()->count = 1;
            (*it)->GetComponent<Probe>()->pos = Vec2(3, 4);
        }
    }
    h.Round();
    std::vector<NetId> order;
    for (const LoggedMessage& message : h.packets.Messages()) {
        if (message.toServer || message.Kind() != MessageKind::State) continue;
        NetReader reader(std::span<const std::uint8_t>(message.bytes).subspan(5));
        NetId id = 0;
        ASSERT_TRUE(reader.ReadUInt32(id));
        order.push_back(id);
    }
    std::vector<NetId> expected;
    for (const auto& thing : things) expected.push_back(thing->GetNetId());
    EXPECT_EQ(order, expected);
    for (const auto& thing : things) {
        const NetworkObject* copy = h.CopyOn(0, *thing);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetComponent<Probe>()->count.Get(), 1);
        EXPECT_EQ(copy->GetComponent<Probe>()->pos.Get(), Vec2(3, 4));
    }
}

// A change made after the step's replication (a deferred action) waits for
// the next flush; when the object is destroyed before that, nothing of it is
// read again and only its destroy goes out.
TEST(ServerFlushTest, AnObjectChangedAfterTheFlushAndThenDestroyedSendsOnlyItsDestroy) {
    NetHarness h(1);
    std::shared_ptr<NetworkObject> thing;
    {
        World::Scope scope(h.server->world);
        thing = h.server->net.SpawnFromTemplate("Global");
    }
    h.Settle();
    const NetId id = thing->GetNetId();
    h.packets.recording = true;
    h.server->world.DeferToEndOfStep([&h, &thing] {
        thing->GetComponent<Probe>()->count = 5;
        h.server->net.Destroy(*thing);
    });
    h.Round();
    thing.reset();  // gone with the server's record
    h.Settle();
    std::vector<MessageKind> kinds;
    for (const LoggedMessage& message : h.packets.Messages()) {
        if (!message.toServer) kinds.push_back(message.Kind());
    }
    EXPECT_EQ(kinds, (std::vector<MessageKind>{MessageKind::Destroy}));
    EXPECT_EQ(h.Client(0).Objects().Find(id), nullptr);
}

// The state messages the server sent connection `to` about `object`, and
// its spawns of it.
struct SentAbout {
    int spawns = 0;
    int states = 0;
};
SentAbout SentTo(const PacketLog& log, ConnectionId to, NetId object) {
    SentAbout sent;
    for (const LoggedMessage& message : log.Messages()) {
        if (message.toServer || message.connection != to) continue;
        NetReader reader(std::span<const std::uint8_t>(message.bytes).subspan(5));
        NetId id = 0;
        if (!reader.ReadUInt32(id) || id != object) continue;
        if (message.Kind() == MessageKind::Spawn) ++sent.spawns;
        if (message.Kind() == MessageKind::State) ++sent.states;
    }
    return sent;
}

// An object changed in the step in which a second connection comes to see
// it: that connection gets it whole, with the change, and no delta after
// it; the connection that saw it already gets the delta. A step later both
// get deltas. (The flush asks the connections whether they were just sent
// the object only when it was sent whole to someone since the last
// cleanup.)
TEST(ServerFlushTest, AConnectionSentAnObjectWholeGetsNoDeltaOfItInTheSameStep) {
    NetHarness h(2);
    Guid room;
    room.bytes[0] = 7;
    std::shared_ptr<NetworkObject> thing;
    {
        World::Scope scope(h.server->world);
        thing = h.server->net.SpawnFromTemplate("Thing");
        thing->GetComponent<MatchComponent>()->SetMatchId(room);
        h.ServerPlayer(0).GetComponent<MatchComponent>()->SetMatchId(room);
    }
    h.Settle();
    ASSERT_NE(h.CopyOn(0, *thing), nullptr);
    ASSERT_EQ(h.CopyOn(1, *thing), nullptr);
    const NetId id = thing->GetNetId();

    h.packets.recording = true;
    {
        World::Scope scope(h.server->world);
        ProbeOf(*thing).count = 5;
        h.ServerPlayer(1).GetComponent<MatchComponent>()->SetMatchId(room);
    }
    h.Round();
    // Connections 1 and 2 are clients 0 and 1.
    EXPECT_EQ(SentTo(h.packets, 1, id).states, 1);
    EXPECT_EQ(SentTo(h.packets, 2, id).spawns, 1);
    EXPECT_EQ(SentTo(h.packets, 2, id).states, 0);
    for (std::size_t c = 0; c < 2; ++c) {
        ASSERT_NE(h.CopyOn(c, *thing), nullptr) << "client " << c;
        EXPECT_EQ(ProbeOf(*h.CopyOn(c, *thing)).count.Get(), 5) << "client " << c;
    }

    {
        World::Scope scope(h.server->world);
        ProbeOf(*thing).count = 6;
    }
    h.Round();
    EXPECT_EQ(SentTo(h.packets, 1, id).states, 2);
    EXPECT_EQ(SentTo(h.packets, 2, id).states, 1);
    for (std::size_t c = 0; c < 2; ++c)
        EXPECT_EQ(ProbeOf(*h.CopyOn(c, *thing)).count.Get(), 6) << "client " << c;
}

// An object spawned after the step's replication (a deferred action) waits
// for the next flush to be shown; destroyed before that, it is dropped from
// the flush's list with its record, and nobody hears of it.
TEST(ServerFlushTest, AnObjectSpawnedAfterTheFlushAndDestroyedBeforeTheNextIsNeverSent) {
    NetHarness h(1);
    std::shared_ptr<NetworkObject> thing;
    h.packets.recording = true;
    h.server->world.DeferToEndOfStep([&h, &thing] {
        thing = h.server->net.SpawnFromTemplate("Global");
        h.server->world.DeferToEndOfStep([&h, &thing] {
            h.server->net.Destroy(*thing);
            thing.reset();
        });
    });
    h.Settle(3);
    for (const LoggedMessage& message : h.packets.Messages()) {
        EXPECT_TRUE(message.toServer || (message.Kind() != MessageKind::Spawn &&
                                         message.Kind() != MessageKind::Destroy))
            << "kind " << static_cast<int>(message.Kind());
    }
    EXPECT_EQ(thing, nullptr);
}

// A connection's packet is built in a buffer that earlier packets (of any
// connection) used: a large packet, then small ones, then a large one again
// must each arrive whole and alone.
TEST(ServerFlushTest, PacketsBuiltInReusedBuffersCarryOnlyTheirOwnMessages) {
    NetHarness h(2);
    const std::string longLabel(5000, 'x');
    const std::vector<std::string> labels = {longLabel, "a", "bc", longLabel + "y", "d"};
    std::int32_t count = 0;
    for (const std::string& label : labels) {
        ++count;
        {
            World::Scope scope(h.server->world);
            for (std::size_t c = 0; c < 2; ++c) {
                ProbeOf(h.ServerPlayer(c)).label = label;
                ProbeOf(h.ServerPlayer(c)).count = count;
            }
        }
        h.Round();
        for (std::size_t c = 0; c < 2; ++c) {
            for (std::size_t seen = 0; seen < 2; ++seen) {
                const NetworkObject* copy = h.CopyOn(c, h.ServerPlayer(seen));
                ASSERT_NE(copy, nullptr);
                EXPECT_EQ(copy->GetComponent<Probe>()->label.Get(), label);
                EXPECT_EQ(copy->GetComponent<Probe>()->count.Get(), count);
            }
        }
    }
    EXPECT_FALSE(h.clients[0]->LoggedContaining("efused"));
    EXPECT_FALSE(h.clients[1]->LoggedContaining("efused"));
}

}  // namespace
}  // namespace engine::testing
