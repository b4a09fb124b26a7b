/*
 * Runs a server world and client worlds over an in-memory network and checks what reaches each
 * side: field deltas, full states, hooks, remote calls, visibility by match, refusals and
 * teardown. Most tests change or call something on one side's Probe, run h.Round(), and compare
 * the other side's copy. A round steps the clients, then the server, then the clients again, so a
 * command and its answer both arrive within one round. Calls are sent inside a World::Scope of the
 * world that sends them. Malformed or misdirected traffic is injected as hand-built packets, which
 * go around the checks of the sending API.
 */
#include <gtest/gtest.h>

#include "engine/net/net_messages.h"
#include "net_test_support.h"

namespace engine::testing {
namespace {

// Different first bytes make different matches. The tests pass nonzero values here and use a plain
// Guid() for "in no match".
Guid MakeGuid(std::uint8_t first) {
    Guid guid;
    guid.bytes[0] = first;
    return guid;
}

// Dereferences without a check, so the object must carry a Probe; each of the three test templates
// adds one.
Probe& ProbeOf(NetworkObject& object) { return *object.GetComponent<Probe>(); }

// A spawned object on the server, with its match identifier set.
std::shared_ptr<NetworkObject> SpawnThing(NetHarness& h, const Guid& match,
                                          const char* templ = "Thing") {
    World::Scope scope(h.server->world);
    auto thing = h.server->net.SpawnFromTemplate(templ);
    // The object is spawned first and moved to its match right after, before the server steps
    // again. "Global" has no MatchComponent, so `match` has no effect on it.
    if (auto* m = thing->GetComponent<MatchComponent>()) m->SetMatchId(match);
    return thing;
}

// `client` is the zero-based harness index, not the connection id. Clients notice the move only
// once a round has run.
void SetPlayerMatch(NetHarness& h, std::size_t client, const Guid& match) {
    World::Scope scope(h.server->world);
    h.ServerPlayer(client).GetComponent<MatchComponent>()->SetMatchId(match);
}

TEST(NetReplicationTest, EachConnectionGetsItsOwnedPlayerObjectAndSeesThoseOfItsMatch) {
    NetHarness h(2);
    ASSERT_EQ(h.Server().Connections().size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
        NetworkObject* own = h.Client(c).LocalPlayer();
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->GetNetId(), h.ServerPlayer(c).GetNetId());
        EXPECT_TRUE(own->IsLocalPlayer());
        // Connection ids start at 1, so client index 0 owns its player through connection 1. With
        // two clients, `1 - c` below picks the other one.
        EXPECT_EQ(h.ServerPlayer(c).Owner(), static_cast<ConnectionId>(c + 1));
        // Both players are in no match (the empty identifier), so each sees the other.
        EXPECT_NE(h.CopyOn(c, h.ServerPlayer(1 - c)), nullptr);
        EXPECT_FALSE(h.CopyOn(c, h.ServerPlayer(1 - c))->IsLocalPlayer());
    }
    EXPECT_TRUE(h.server->LoggedContaining("Connection 1 connected."));
}

TEST(NetReplicationTest, DeltaCarriesTheDirtyMaskAndOnlyTheChangedFieldsInOrder) {
    NetHarness h(1);
    Probe& probe = ProbeOf(h.ServerPlayer(0));
    EXPECT_EQ(probe.DirtyMask(), 0u);
    probe.count = 0;  // equal: nothing
    EXPECT_EQ(probe.DirtyMask(), 0u);
    probe.pos = Vec2(2, 3);
    probe.count = 7;
    EXPECT_EQ(probe.DirtyMask(), 0b101u);  // count bit 1, pos bit 4 (label is 2)

    NetWriter delta;
    probe.WriteDeltaState(delta);
    // The mask is a 64-bit 5 (binary 101), low byte first. Fields follow in order of declaration,
    // not of assignment: pos was set first, yet count is written first. As floats, 2 is 0x40000000
    // and 3 is 0x40400000, which gives the last eight bytes.
    const std::vector<std::uint8_t> expected = {5, 0, 0, 0,    0, 0, 0,    0,      // mask
                                                7, 0, 0, 0,                        // count
                                                0, 0, 0, 0x40, 0, 0, 0x40, 0x40};  // pos
    EXPECT_EQ(delta.Bytes(), expected);

    NetWriter full;
    probe.WriteFullState(full);
    // A full state has no mask, because every field is present: 4 + 2 + 8 + 4 = 18 bytes. The
    // label's 16-bit prefix is its length plus one, so the empty text is written as 1, 0.
    const std::vector<std::uint8_t> fullExpected = {7, 0, 0, 0,    1, 0,  // count, label ""
                                                    0, 0, 0, 0x40, 0, 0, 0x40, 0x40,  // pos
                                                    0, 0, 0, 0};  // items: empty list
    EXPECT_EQ(full.Bytes(), fullExpected);
}

TEST(NetReplicationTest, ClientsStoreValuesAndRunHooksOnlyWhenTheValueDiffers) {
    NetHarness h(2);
    Probe& server = ProbeOf(h.ServerPlayer(0));
    Probe& copy = ProbeOf(*h.Client(1).Objects().Find(h.ServerPlayer(0).GetNetId()));
    copy.events.clear();

    // An unchanged packet counter over a whole round shows that not even an empty delta was sent.
    const std::uint64_t packets = h.network.PacketsSent();
    server.count = 0;  // equal assignment: nothing travels
    h.Round();
    EXPECT_EQ(h.network.PacketsSent(), packets);

    server.count = 5;
    server.label = "hi";
    server.count = 6;
    h.Round();
    EXPECT_EQ(copy.count.Get(), 6);
    EXPECT_EQ(copy.label.Get(), "hi");
    // Two assignments in one step collapse into one change: the client goes straight from 0 to 6
    // and never sees the 5.
    EXPECT_EQ(copy.events, std::vector<std::string>{"count 0->6"});
    EXPECT_TRUE(server.events.empty()) << "hooks never run on the server";

    // Set and set back within one step: the same value arrives, no hook runs.
    server.pos = Vec2(4, 4);
    server.pos = Vec2(-1, -1);
    h.Round();
    EXPECT_EQ(copy.events.size(), 1u);
}

TEST(NetReplicationTest, HooksRunForFullStateValuesThatDifferFromTheStartValue) {
    NetHarness h(1);
    const Guid room = MakeGuid(9);
    auto thing = SpawnThing(h, room);
    // The spawn's full state carries all fields, but only pos has left its start value of (-1,
    // -1), so only its hook runs. The `idle` object is the control: it keeps its start values and
    // must record no event.
    ProbeOf(*thing).pos = Vec2(1, 0);
    auto idle = SpawnThing(h, room);
    SetPlayerMatch(h, 0, room);
    h.Round();
    ASSERT_NE(h.CopyOn(0, *thing), nullptr);
    EXPECT_EQ(ProbeOf(*h.CopyOn(0, *thing)).events, std::vector<std::string>{"pos -1->1"});
    EXPECT_TRUE(ProbeOf(*h.CopyOn(0, *idle)).events.empty());
}

TEST(NetReplicationTest, AValueSetWithoutADeltaTravelsOnlyInTheFullState) {
    NetHarness h(1);
    const Guid room = MakeGuid(9);
    auto thing = SpawnThing(h, room);
    Probe& server = ProbeOf(*thing);
    SetPlayerMatch(h, 0, room);
    h.Round();
    Probe& seen = ProbeOf(*h.CopyOn(0, *thing));
    seen.events.clear();

    const std::uint64_t packets = h.network.PacketsSent();
    // The server now holds 4 while this client keeps 0. No dirty bit is set, so the step finds
    // nothing to send for the object.
    server.count.SetWithoutDelta(4);
    EXPECT_EQ(server.DirtyMask(), 0u);
    h.Round();
    EXPECT_EQ(h.network.PacketsSent(), packets) << "no delta";
    EXPECT_EQ(seen.count.Get(), 0);

    // A client that sees the object from now on gets the value with the spawn.
    NetHarness later(1);
    auto fresh = SpawnThing(later, room);
    ProbeOf(*fresh).count.SetWithoutDelta(4);
    SetPlayerMatch(later, 0, room);
    later.Round();
    ASSERT_NE(later.CopyOn(0, *fresh), nullptr);
    EXPECT_EQ(ProbeOf(*later.CopyOn(0, *fresh)).count.Get(), 4);
    EXPECT_EQ(ProbeOf(*later.CopyOn(0, *fresh)).events, std::vector<std::string>{"count 0->4"});
}

TEST(NetReplicationTest, AValueAClientWorksOutRunsTheHookAsAReceivedOneDoes) {
    NetHarness h(1);
    Probe& copy = ProbeOf(*h.Client(0).Objects().Find(h.ServerPlayer(0).GetNetId()));
    copy.events.clear();
    // Receive compares with the value the copy holds now: the first 3 replaces 0 and runs the
    // hook, the second finds 3 already there.
    copy.count.Receive(3);
    copy.count.Receive(3);  // equal: no hook
    copy.pos.Receive(Vec2(2, 0));
    copy.label.Receive("local");  // a field without a hook just takes it
    EXPECT_EQ(copy.count.Get(), 3);
    EXPECT_EQ(copy.label.Get(), "local");
    EXPECT_EQ(copy.events, (std::vector<std::string>{"count 0->3", "pos -1->2"}));
    // A later received change still runs from the value taken.
    ProbeOf(h.ServerPlayer(0)).count = 5;
    h.Round();
    // The server's own count went from 0 to 5, yet the hook reports 3 as the old value, because it
    // is taken from the copy and not from the message.
    EXPECT_EQ(copy.events.back(), "count 3->5");
}

TEST(NetReplicationTest, FieldChangesOfAStepArriveBeforeTheCallsOfThatStep) {
    NetHarness h(1);
    Probe& server = ProbeOf(h.ServerPlayer(0));
    {
        World::Scope scope(h.server->world);
        server.Send(&Probe::TargetEcho, std::string("first"));
        server.count = 42;  // changed after the call was sent, in the same step
    }
    h.Round();
    Probe& own = ProbeOf(*h.Client(0).LocalPlayer());
    ASSERT_EQ(own.echoes, std::vector<std::string>{"first"});
    // TargetEcho notes the count at the moment it runs. Reading 42 and not 0 shows that the state
    // was applied first, although the call was sent before the change, so a handler can rely on
    // the fields of its own step.
    EXPECT_EQ(own.countSeenByEcho, std::vector<std::int32_t>{42});
}

TEST(NetReplicationTest, CommandsRunOnTheServerAndAnswerTheOwnerOnly) {
    NetHarness h(2);
    Probe& own = ProbeOf(*h.Client(0).LocalPlayer());
    {
        World::Scope scope(h.clients[0]->world);
        own.Send(&Probe::CmdAdd, 3);
        own.Send(&Probe::CmdAdd, 4);
    }
    h.Round();
    // Both commands run in one server step, in the order sent: 0 + 3 = 3, then 3 + 4 = 7. The
    // echoes go to the owner alone, while the new count goes to both clients, since both see the
    // object.
    EXPECT_EQ(ProbeOf(h.ServerPlayer(0)).added, (std::vector<std::int32_t>{3, 4}));
    EXPECT_EQ(own.echoes, (std::vector<std::string>{"added 3", "added 4"}));
    EXPECT_EQ(own.count.Get(), 7);
    Probe& seenByOther = ProbeOf(*h.CopyOn(1, h.ServerPlayer(0)));
    EXPECT_TRUE(seenByOther.echoes.empty());
    EXPECT_EQ(seenByOther.count.Get(), 7);
}

TEST(NetReplicationTest, ClientCallsReachEveryClientThatSeesTheObject) {
    NetHarness h(3);
    // Client 2 moves to a match of its own, while clients 0 and 1 stay in the empty one. The round
    // lets the move take effect before the call goes out.
    SetPlayerMatch(h, 2, MakeGuid(1));
    h.Round();
    {
        World::Scope scope(h.server->world);
        ProbeOf(h.ServerPlayer(0)).Send(&Probe::RpcPing);
    }
    h.Round();
    EXPECT_EQ(ProbeOf(*h.Client(0).LocalPlayer()).pings, 1);
    EXPECT_EQ(ProbeOf(*h.CopyOn(1, h.ServerPlayer(0))).pings, 1);
    EXPECT_EQ(h.CopyOn(2, h.ServerPlayer(0)), nullptr);
}

// A Probe outside any object is enough, since the call table is shared by the whole class. A
// misspelt name yields 0 and no failure here.
std::uint32_t CallId(const char* name) { return CallIdOf(Probe(), name); }

TEST(NetReplicationTest, CallIdsHashTheFullNameAndParameterTypes) {
    // The reference outlives the temporary Probe because RemoteCalls returns the address of a
    // function-local static. The indexes below follow the order in which the table lists its
    // calls.
    const CallTable& table = *Probe().RemoteCalls();
    EXPECT_EQ(table.Calls()[0].signature, "Probe.CmdAdd(int32)");
    // The id is the hash of the whole signature, so renaming the component or the call, or
    // changing a parameter type, changes the id. Both sides have to be built with the same
    // signatures to understand each other.
    EXPECT_EQ(table.Calls()[0].id, StableHash("Probe.CmdAdd(int32)"));
    EXPECT_EQ(table.Calls()[1].signature, "Probe.TargetEcho(text)");
    EXPECT_EQ(table.Calls()[2].signature, "Probe.TargetReferences(list<ref<Probe>>)");
    EXPECT_EQ(table.Calls()[3].signature, "Probe.RpcPing()");
    EXPECT_EQ(StableHash("a"), 0xe40c292cu);  // FNV-1a reference value
}

TEST(NetReplicationTest, CommandsOnObjectsTheSenderDoesNotOwnAreRefused) {
    NetHarness h(2);
    // Through the API: the client refuses to send.
    {
        World::Scope scope(h.clients[0]->world);
        // Both players are in the empty match, so client 0 has a copy of player 1 to call on, but
        // it does not own it.
        ProbeOf(*h.CopyOn(0, h.ServerPlayer(1))).Send(&Probe::CmdAdd, 1);
    }
    // Forged on the wire: the server refuses.
    h.network.InjectToServer(
        1, CallPacket(h.ServerPlayer(1).GetNetId(), 0, CallId("CmdAdd"), {1, 0, 0, 0}));
    h.Round();
    EXPECT_TRUE(ProbeOf(h.ServerPlayer(1)).added.empty());
    EXPECT_TRUE(h.clients[0]->LoggedContaining("does not own"));
    EXPECT_TRUE(h.server->LoggedContaining("which the connection does not own"));
    // One refusal does not cost the sender its connection; a later test sends MaxRefusals + 1 bad
    // messages to get that far.
    EXPECT_EQ(h.Server().Connections().size(), 2u);
}

TEST(NetReplicationTest, CallsArrivingOnTheWrongSideAreLoggedAndIgnored) {
    NetHarness h(1);
    const NetId player = h.ServerPlayer(0).GetNetId();
    // The arguments are well formed (prefix 2 stands for the one character 'x'), so the direction
    // of the call is all that is wrong.
    h.network.InjectToServer(1, CallPacket(player, 0, CallId("TargetEcho"), {2, 0, 'x'}));
    h.network.InjectToServer(1, CallPacket(player, 0, CallId("RpcPing"), {}));
    h.network.InjectToClient(1, CallPacket(player, 0, CallId("CmdAdd"), {1, 0, 0, 0}));
    h.Round();
    EXPECT_TRUE(h.server->Logged(LogLevel::Error, "TargetRPC TargetEcho called on server."));
    EXPECT_TRUE(h.server->Logged(LogLevel::Error, "RPC RpcPing called on server."));
    EXPECT_TRUE(h.clients[0]->Logged(LogLevel::Error, "Command CmdAdd called on client."));
    EXPECT_TRUE(ProbeOf(h.ServerPlayer(0)).echoes.empty());
    EXPECT_EQ(ProbeOf(h.ServerPlayer(0)).pings, 0);
    EXPECT_TRUE(ProbeOf(*h.Client(0).LocalPlayer()).added.empty());
}

// A packet that the receiver has to refuse, with a name that is printed when the check fails.
struct BadInput {
    const char* name;
    std::vector<std::uint8_t> packet;
};

TEST(NetReplicationTest, MalformedMessagesAreRefusedAndTheServerGoesOn) {
    NetHarness h(2);
    const NetId player = h.ServerPlayer(0).GetNetId();
    const std::uint32_t add = CallId("CmdAdd");
    // Read low byte first, the count is 2147483647, and no element follows it.
    std::vector<std::uint8_t> hugeCount =
        CallPacket(player, 0, CallId("TargetReferences"), {0xff, 0xff, 0xff, 0x7f});
    // A packet starts with a four-byte message length, and the message starts with its kind. So
    // {2, 0, 0, 0, 99, 0} is a correctly framed message of kind 99, while {50, 0, 0, 0, 4, 1}
    // announces 50 bytes and holds two. A player has components 0 (Probe) and 1, so 7 does not
    // exist. In the text case 0xc3 opens a two-byte UTF-8 sequence that 0x28 cannot continue.
    const BadInput cases[] = {
        {"arguments cut short", CallPacket(player, 0, add, {1, 0})},
        {"trailing bytes", CallPacket(player, 0, add, {1, 0, 0, 0, 9})},
        {"unknown call id", CallPacket(player, 0, 0x12345678, {})},
        {"unknown object", CallPacket(999, 0, add, {1, 0, 0, 0})},
        {"unknown component", CallPacket(player, 7, add, {1, 0, 0, 0})},
        {"unknown kind", {2, 0, 0, 0, 99, 0}},
        {"framing past the end", {50, 0, 0, 0, 4, 1}},
        {"huge list count", hugeCount},
        {"invalid utf-8", CallPacket(player, 0, CallId("CmdName"), {3, 0, 0xc3, 0x28})},
        {"text longer than the message",
         CallPacket(player, 0, CallId("CmdName"), {0xff, 0xff, 'a'})},
    };
    // All cases use connection 1, which must still be served afterwards, so keep MaxRefusals in
    // mind when adding more.
    for (const BadInput& c : cases) {
        // Without this, the refusal logged for an earlier case would satisfy the check for the
        // next one.
        h.server->world.ClearLogRecords();
        h.network.InjectToServer(1, c.packet);
        h.Round();
        EXPECT_TRUE(h.server->LoggedContaining("Refused a message from connection 1")) << c.name;
    }
    // CmdAdd records each amount it gets, so an empty list shows that the handler did not run even
    // where the amount was readable and only extra bytes followed it.
    EXPECT_TRUE(ProbeOf(h.ServerPlayer(0)).added.empty());
    EXPECT_EQ(ProbeOf(h.ServerPlayer(0)).label.Get(), "");
    // Still served: a good command goes through.
    h.network.InjectToServer(1, CallPacket(player, 0, add, {5, 0, 0, 0}));
    h.Round();
    EXPECT_EQ(ProbeOf(h.ServerPlayer(0)).added, std::vector<std::int32_t>{5});
}

TEST(NetReplicationTest, ClientRefusesBadTextAndHugeCountsFromTheServer) {
    NetHarness h(1);
    const NetId player = h.ServerPlayer(0).GetNetId();
    // Unlike the wrong-side calls above, these are meant for a client, so only their arguments can
    // be at fault: a broken UTF-8 text, then a count of 268435455 with no elements.
    h.network.InjectToClient(1, CallPacket(player, 0, CallId("TargetEcho"), {3, 0, 0xc3, 0x28}));
    h.network.InjectToClient(
        1, CallPacket(player, 0, CallId("TargetReferences"), {0xff, 0xff, 0xff, 0x0f}));
    h.Round();
    EXPECT_TRUE(ProbeOf(*h.Client(0).LocalPlayer()).echoes.empty());
    EXPECT_TRUE(ProbeOf(*h.Client(0).LocalPlayer()).references.empty());
    EXPECT_TRUE(h.clients[0]->LoggedContaining("arguments of TargetEcho refused"));
    EXPECT_TRUE(h.clients[0]->LoggedContaining("arguments of TargetReferences refused"));
}

// A state message for `object` with one entry per (component, mask, field
// bytes), as the server writes it.
struct StateEntry {
    std::uint8_t component;
    // Bits follow the order of Probe's replicated members: 1 is count, 2 label, 4 pos, 8 items.
    // The bytes in `fields` must match the set bits in that order; nothing here checks it, which
    // lets the tests build bad entries.
    std::uint64_t mask;
    std::vector<std::uint8_t> fields;
};
// Writes the object id, a one-byte entry count, then for each entry its component index, 64-bit
// mask and field bytes. At most 255 entries fit the count.
std::vector<std::uint8_t> StatePacket(NetId object, const std::vector<StateEntry>& entries,
                                      const std::vector<std::uint8_t>& trailing = {}) {
    MessageBatch batch;
    NetWriter& writer = batch.Begin(MessageKind::State);
    writer.WriteUInt32(object);
    writer.WriteByte(static_cast<std::uint8_t>(entries.size()));
    for (const StateEntry& entry : entries) {
        writer.WriteByte(entry.component);
        writer.WriteUInt64(entry.mask);
        writer.WriteBytes(entry.fields);
    }
    // Written before End, so the extra bytes lie inside the message and the framing around it
    // stays correct.
    writer.WriteBytes(trailing);
    batch.End();
    return batch.Take();
}

TEST(NetReplicationTest, AStateRefusedPartWayChangesNothingAndRunsNoHook) {
    NetHarness h(1);
    const NetId player = h.ServerPlayer(0).GetNetId();
    // count = 7 (bit 1) is good on its own; each case spoils what follows it.
    const StateEntry good{0, 1, {7, 0, 0, 0}};
    // A pos needs eight bytes and the first case gives three. Probe's four members use bits 0 to
    // 3, so bit 9 names none. The list case aims one operation at position 5 of an empty list.
    const BadInput cases[] = {
        {"second entry cut short", StatePacket(player, {good, {0, 4, {0, 0, 0x80}}})},
        {"bit of a field that does not exist", StatePacket(player, {good, {0, 1u << 9, {}}})},
        {"list operation out of range",
         StatePacket(player, {good, {0, 8, {1, 0, 0, 0, 4, 5, 0, 0, 0}}})},
        {"trailing bytes", StatePacket(player, {good}, {9})},
    };
    for (const BadInput& c : cases) {
        h.clients[0]->world.ClearLogRecords();
        h.network.InjectToClient(1, c.packet);
        h.Round();
        const Probe& copy = ProbeOf(*h.Client(0).LocalPlayer());
        // Still 0, although the entry carrying 7 came first and was well formed: the whole message
        // has to pass before any part of it is stored.
        EXPECT_EQ(copy.count.Get(), 0) << c.name;
        EXPECT_TRUE(copy.events.empty()) << c.name;
        EXPECT_TRUE(h.clients[0]->LoggedContaining("Refused a message from the server")) << c.name;
    }
    // The same good entry alone is stored and runs its hook.
    h.network.InjectToClient(1, StatePacket(player, {good}));
    h.Round();
    EXPECT_EQ(ProbeOf(*h.Client(0).LocalPlayer()).count.Get(), 7);
    EXPECT_EQ(ProbeOf(*h.Client(0).LocalPlayer()).events, std::vector<std::string>{"count 0->7"});
}

TEST(NetReplicationTest, AConnectionThatKeepsSendingGarbageIsDroppedAndOthersGoOn) {
    NetHarness h(2);
    // The `<=` sends MaxRefusals + 1 messages, each correctly framed and one byte long.
    for (int i = 0; i <= NetworkServer::MaxRefusals; ++i)
        h.network.InjectToServer(1, {1, 0, 0, 0, 77});
    h.Round();
    EXPECT_EQ(h.Server().Connections(), std::vector<ConnectionId>{2});
    EXPECT_TRUE(h.server->LoggedContaining("Dropping connection 1"));
    h.Round();
    EXPECT_FALSE(h.Client(0).IsActive());
    // Connection 2 owns player 1, whose object must not be torn down along with the dropped one.
    EXPECT_EQ(ProbeOf(h.ServerPlayer(1)).stopServer, 0);
    // Client 2 no longer sees client 1's player and is still served.
    EXPECT_EQ(h.Client(1).Objects().Count(), 1u);
    {
        World::Scope scope(h.clients[1]->world);
        ProbeOf(*h.Client(1).LocalPlayer()).Send(&Probe::CmdAdd, 2);
    }
    h.Round();
    EXPECT_EQ(ProbeOf(h.ServerPlayer(1)).added, std::vector<std::int32_t>{2});
}

TEST(NetReplicationTest, AFloodOfMessagesInOneStepDropsTheConnection) {
    NetHarness h(1);
    MessageBatch flood;
    // Each message is a valid command on the sender's own object, so only their number,
    // MaxMessagesPerStep + 1, can cause the drop. They are written by hand because they must share
    // one batch and arrive in the same step.
    for (std::size_t i = 0; i <= NetworkServer::MaxMessagesPerStep; ++i) {
        NetWriter& w = flood.Begin(MessageKind::Call);
        w.WriteUInt32(h.ServerPlayer(0).GetNetId());
        w.WriteByte(0);
        w.WriteUInt32(CallId("CmdAdd"));
        w.WriteInt32(1);
        flood.End();
    }
    h.network.InjectToServer(1, flood.Take());
    h.Round();
    EXPECT_TRUE(h.Server().Connections().empty());
    EXPECT_TRUE(h.server->LoggedContaining("too many messages in one step"));
}

TEST(NetReplicationTest, VisibilityFollowsTheMatchIdentifierOfTheOwnPlayerObject) {
    NetHarness h(2);
    const Guid roomA = MakeGuid(1);
    const Guid roomB = MakeGuid(2);
    auto thing = SpawnThing(h, roomA);
    // "Global" objects have no MatchComponent and are shown to every client whatever its match, so
    // this one stays visible through all the moves below.
    auto global = SpawnThing(h, Guid(), "Global");
    h.Round();
    EXPECT_EQ(h.CopyOn(0, *thing), nullptr);
    EXPECT_NE(h.CopyOn(0, *global), nullptr);

    // The move works in both directions: client 0 gains the thing but loses player 1, and client 1
    // loses player 0.
    SetPlayerMatch(h, 0, roomA);
    h.Round();
    EXPECT_NE(h.CopyOn(0, *thing), nullptr);
    EXPECT_EQ(h.CopyOn(1, *thing), nullptr);
    EXPECT_EQ(h.CopyOn(1, h.ServerPlayer(0)), nullptr) << "players in other matches are not seen";
    EXPECT_EQ(h.CopyOn(0, h.ServerPlayer(1)), nullptr);
    EXPECT_NE(h.Client(0).LocalPlayer(), nullptr) << "a client always sees its own player object";

    SetPlayerMatch(h, 1, roomA);
    h.Round();
    EXPECT_NE(h.CopyOn(1, *thing), nullptr);
    EXPECT_NE(h.CopyOn(1, h.ServerPlayer(0)), nullptr);

    // The object moves to another match: it leaves both views.
    {
        World::Scope scope(h.server->world);
        thing->GetComponent<MatchComponent>()->SetMatchId(roomB);
    }
    h.Round();
    EXPECT_EQ(h.CopyOn(0, *thing), nullptr);
    EXPECT_EQ(h.CopyOn(1, *thing), nullptr);
    EXPECT_NE(h.CopyOn(0, *global), nullptr);
}

TEST(NetReplicationTest, ObjectsSpawnedAndMovedToAMatchInOneStepNeverShowElsewhere) {
    NetHarness h(2);
    SetPlayerMatch(h, 0, MakeGuid(3));
    h.Round();
    // Client 1 is in the empty match, the one the thing starts in. Had visibility been decided at
    // the moment of spawning, this count would grow.
    const std::size_t before = h.Client(1).Objects().Count();
    auto thing = SpawnThing(h, MakeGuid(3));  // spawned with the empty identifier, moved at once
    h.Round();
    EXPECT_EQ(h.Client(1).Objects().Count(), before);
    EXPECT_FALSE(h.clients[1]->LoggedContaining("Refused"));
    EXPECT_NE(h.CopyOn(0, *thing), nullptr);
}

TEST(NetReplicationTest, ReferencesResolveToTheReceiversOwnCopiesOrToNone) {
    NetHarness h(2);
    const Guid room = MakeGuid(4);
    auto visible = SpawnThing(h, room);
    auto elsewhere = SpawnThing(h, MakeGuid(5));
    SetPlayerMatch(h, 0, room);
    h.Round();
    {
        World::Scope scope(h.server->world);
        ProbeOf(h.ServerPlayer(0))
            .Send(&Probe::TargetReferences,
                  std::vector<Probe*>{&ProbeOf(*visible), &ProbeOf(*elsewhere), nullptr,
                                      &ProbeOf(h.ServerPlayer(0))});
    }
    h.Round();
    Probe& own = ProbeOf(*h.Client(0).LocalPlayer());
    ASSERT_EQ(own.references.size(), 1u);
    // Places in the list are kept. The second entry becomes null because client 0 has no copy of
    // an object in another match, so a handler that takes references has to expect null even where
    // the server sent a real one.
    const std::vector<Probe*> expected{&ProbeOf(*h.CopyOn(0, *visible)), nullptr, nullptr, &own};
    EXPECT_EQ(own.references[0], expected);
}

TEST(NetReplicationTest, ReferenceBytesNameTheObjectAndComponentIndex) {
    NetHarness h(1);
    auto thing = SpawnThing(h, Guid());
    NetWriter w;
    w.Write(&ProbeOf(*thing));  // index 1: after the match component
    w.Write(static_cast<Probe*>(nullptr));
    const NetId id = thing->GetNetId();
    // A reference is a four-byte object id and a one-byte component index; none is just the id 0
    // with no index, so the total is 5 + 4 = 9 bytes. Writing the id as one byte works only while
    // ids stay below 256, as they do with so few objects.
    const std::vector<std::uint8_t> expected = {
        static_cast<std::uint8_t>(id), 0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(w.Bytes(), expected);

    World::Scope scope(h.server->world);
    auto unspawned = h.server->net.Templates().Instantiate("Thing");
    NetWriter none;
    none.Write(unspawned->GetComponent<Probe>());
    // An object without a network id cannot be named to a peer, so the reference is written as
    // none and the log tells of it.
    EXPECT_EQ(none.Bytes(), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(h.server->LoggedContaining("never spawned"));
}

TEST(NetReplicationTest, DestroyTakesEffectAtTheEndOfTheStepAfterItsCalls) {
    NetHarness h(1);
    const NetId id = h.ServerPlayer(0).GetNetId();
    // Shared pointers keep both objects alive after the tables drop them, so their state can still
    // be checked at the end.
    auto serverObject = h.Server().Objects().FindShared(id);
    auto clientObject = h.Client(0).Objects().FindShared(id);
    ProbeOf(*serverObject).destroySelfOnAdd = true;  // the handler destroys its own object
    {
        World::Scope scope(h.clients[0]->world);
        ProbeOf(*clientObject).Send(&Probe::CmdAdd, 1);
    }
    // The worlds are stepped one by one, not with Round, so that the watch below can look inside
    // the server's step.
    h.clients[0]->Step();
    bool existedAfterTheHandler = false;
    const std::uint64_t watch = h.server->world.AddPhaseHandler(
        Phase::Update, [&] { existedAfterTheHandler = h.Server().Objects().Find(id) != nullptr; });
    h.server->Step();
    // The handler captures locals by reference, so it must not stay registered beyond this test.
    h.server->world.RemovePhaseHandler(watch);
    EXPECT_TRUE(existedAfterTheHandler);
    EXPECT_TRUE(serverObject->IsDestroyed());
    EXPECT_EQ(h.Server().Objects().Find(id), nullptr);
    EXPECT_EQ(ProbeOf(*serverObject).stopServer, 1);

    // The client runs the answer sent before the destroy, then loses the object.
    h.clients[0]->Step();
    EXPECT_EQ(ProbeOf(*clientObject).echoes, std::vector<std::string>{"added 1"});
    EXPECT_TRUE(clientObject->IsDestroyed());
    EXPECT_EQ(h.Client(0).Objects().Find(id), nullptr);
}

TEST(NetReplicationTest, SyncListChangesReachClientsAsOperations) {
    NetHarness h(2);
    Probe& server = ProbeOf(h.ServerPlayer(0));
    server.items.Add(1);
    server.items.Add(2);
    server.items.Add(3);
    h.Round();
    server.items.Insert(0, 9);
    server.items.RemoveAt(2);
    server.items.Set(1, 8);
    h.Round();
    // Traced from {1, 2, 3}: the insert gives {9, 1, 2, 3}, removing index 2 gives {9, 1, 3}, and
    // setting index 1 gives {9, 8, 3}. Each index refers to the result of the operation before it,
    // so clients must apply them in the same order.
    EXPECT_EQ(server.items.Items(), (std::vector<std::int32_t>{9, 8, 3}));
    EXPECT_EQ(ProbeOf(*h.Client(0).LocalPlayer()).items.Items(), server.items.Items());
    EXPECT_EQ(ProbeOf(*h.CopyOn(1, h.ServerPlayer(0))).items.Items(), server.items.Items());
    server.items.Clear();
    server.items.Add(4);
    h.Round();
    EXPECT_EQ(ProbeOf(*h.Client(0).LocalPlayer()).items.Items(), std::vector<std::int32_t>{4});

    // A client that comes to see the object later gets the whole list once.
    SetPlayerMatch(h, 1, MakeGuid(6));
    h.Round();
    SetPlayerMatch(h, 1, Guid());
    // Added in the same step in which client 1 sees the object again. The full list already
    // contains the 5, so also sending the operation would leave {4, 5, 5}.
    server.items.Add(5);
    h.Round();
    EXPECT_EQ(ProbeOf(*h.CopyOn(1, h.ServerPlayer(0))).items.Items(),
              (std::vector<std::int32_t>{4, 5}));
}

TEST(NetReplicationTest, AVanishingPeerRunsItsDepartureAndLeavesTheOthersViews) {
    NetHarness h(2);
    const NetId gone = h.ServerPlayer(0).GetNetId();
    std::shared_ptr<NetworkObject> player = h.Server().Objects().FindShared(gone);
    // Takes a connection id, so this is client index 0. The pointer taken above keeps its player
    // object readable after the server lets go of it.
    h.network.Vanish(1);
    h.Round();
    EXPECT_EQ(ProbeOf(*player).stopServer, 1);
    EXPECT_TRUE(player->IsDestroyed());
    EXPECT_EQ(h.Client(1).Objects().Find(gone), nullptr);
    EXPECT_TRUE(h.server->LoggedContaining("Connection 1 left."));
    EXPECT_FALSE(h.Client(0).IsActive());
    EXPECT_EQ(h.Client(0).Objects().Count(), 0u);
}

TEST(NetReplicationTest, AClientThatLostItsConnectionCanConnectAgain) {
    NetHarness h(1);
    h.Server().Kick(1, "test");
    h.Round();
    ASSERT_FALSE(h.Client(0).IsActive());
    {
        World::Scope scope(h.clients[0]->world);
        ASSERT_TRUE(h.clients[0]->net.StartClient());  // replaces the old client side
    }
    h.Settle();
    ASSERT_NE(h.Client(0).LocalPlayer(), nullptr);
    // The new connection gets id 2, hence ServerPlayer(1), although the harness still has a single
    // client at index 0.
    EXPECT_EQ(h.Client(0).LocalPlayer()->GetNetId(), h.ServerPlayer(1).GetNetId());
}

TEST(NetReplicationTest, StoppingTheServerRunsEveryDeparture) {
    NetHarness h(2);
    auto first = h.Server().Objects().FindShared(h.ServerPlayer(0).GetNetId());
    auto second = h.Server().Objects().FindShared(h.ServerPlayer(1).GetNetId());
    // This object belongs to no connection, so it shows that stopping the server ends every object
    // and not just the players.
    auto thing = SpawnThing(h, Guid());
    {
        World::Scope scope(h.server->world);
        // The harness stops the server again in its destructor, so StopServer has to accept a
        // server that is already stopped.
        h.server->net.StopServer();
    }
    EXPECT_EQ(ProbeOf(*first).stopServer, 1);
    EXPECT_EQ(ProbeOf(*second).stopServer, 1);
    EXPECT_EQ(ProbeOf(*thing).stopServer, 1);
    EXPECT_FALSE(h.server->net.IsServerActive());
    h.Round();
    EXPECT_FALSE(h.Client(0).IsActive());
}

TEST(NetReplicationTest, ServerActiveAndClientActiveTests) {
    NetHarness h(1);
    {
        // Both worlds live in one process, and the scope decides which of them the free functions
        // ask about. The block ends the server's scope before the client's begins.
        World::Scope scope(h.server->world);
        EXPECT_TRUE(IsServerActive());
        EXPECT_FALSE(IsClientActive());
    }
    World::Scope scope(h.clients[0]->world);
    EXPECT_FALSE(IsServerActive());
    EXPECT_TRUE(IsClientActive());
}

}  // namespace
}  // namespace engine::testing
