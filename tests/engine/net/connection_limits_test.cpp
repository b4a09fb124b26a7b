// The operator's connection bounds: connections in all and per address,
// messages per connection per second, and newcomers while draining; each
// counted where the metrics read it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net_test_support.h"

namespace engine::testing {
namespace {

// The object must carry a Probe, as the pointer is dereferenced directly.
Probe& ProbeOf(NetworkObject& object) { return *object.GetComponent<Probe>(); }

// A key that was never counted reads as 0, so tests can ask for a limit that was not hit.
std::uint64_t Count(const ServerStats::Counts& counts, std::string_view key) {
    auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

struct AdmissionCase {
    const char* name;
    // 0 sets no bound, here and for the addresses.
    std::size_t maxConnections;
    std::size_t maxPerAddress;
    std::vector<std::string> addresses;  // in connecting order
    // Matches addresses index by index.
    std::vector<bool> admitted;
    const char* limit;  // the limit counted for those turned away
};

class ConnectionAdmissionTest : public ::testing::TestWithParam<AdmissionCase> {};

TEST_P(ConnectionAdmissionTest, NewcomersPastABoundAreClosedAndCounted) {
    const AdmissionCase& c = GetParam();
    // Starts without clients, so the bounds are in place before the first one connects.
    NetHarness h(0);
    h.Server().limits.maxConnections = c.maxConnections;
    h.Server().limits.maxConnectionsPerAddress = c.maxPerAddress;
    for (const std::string& address : c.addresses) {
        // One round per client settles each newcomer before the next arrives; which of them is
        // turned away depends on that order.
        h.AddClient(address);
        h.Round();
    }
    std::size_t turnedAway = 0;
    for (std::size_t i = 0; i < c.addresses.size(); ++i) {
        EXPECT_EQ(h.clients[i]->net.IsClientActive(), c.admitted[i]) << "client " << i;
        turnedAway += c.admitted[i] ? 0 : 1;
    }
    // Those turned away count neither as open nor as ever opened, only under the limit that
    // refused them.
    EXPECT_EQ(h.Server().ConnectionCount(), c.addresses.size() - turnedAway);
    EXPECT_EQ(Count(h.Server().Stats().limitHits, c.limit), turnedAway);
    EXPECT_EQ(h.Server().Stats().connectionsOpened, c.addresses.size() - turnedAway);
}

INSTANTIATE_TEST_SUITE_P(Limits, ConnectionAdmissionTest,
                         ::testing::Values(AdmissionCase{"total",
                                                         2,
                                                         0,
                                                         {"10.0.0.1", "10.0.0.2", "10.0.0.3"},
                                                         {true, true, false},
                                                         "connections"},
                                           AdmissionCase{
                                               "per_address",
                                               0,
                                               2,
                                               {"10.0.0.1", "10.0.0.1", "10.0.0.2", "10.0.0.1"},
                                               {true, true, true, false},
                                               "connections_per_address"},
                                           AdmissionCase{"unbounded",
                                                         0,
                                                         0,
                                                         {"10.0.0.1", "10.0.0.1", "10.0.0.1"},
                                                         {true, true, true},
                                                         "connections"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ConnectionLimitsTest, AnAddressGetsItsPlaceBackWhenOneOfItsConnectionsCloses) {
    NetHarness h(0);
    h.Server().limits.maxConnectionsPerAddress = 1;
    h.AddClient("10.0.0.1");
    h.Round();
    {
        // The client is stopped with its own world current.
        World::Scope scope(h.clients[0]->world);
        h.clients[0]->net.StopClient();
    }
    // Lets the server handle the closing first; otherwise the newcomer could still find the
    // address full.
    h.Round();
    h.AddClient("10.0.0.1");
    h.Round();
    EXPECT_TRUE(h.clients[1]->net.IsClientActive());
    EXPECT_EQ(Count(h.Server().Stats().limitHits, "connections_per_address"), 0u);
}

TEST(ConnectionLimitsTest, ADrainingServerClosesNewcomersButKeepsItsConnections) {
    // Client 0 is connected before draining starts, so it is the one that must stay.
    NetHarness h(1);
    h.Server().SetAcceptingConnections(false);
    h.AddClient();
    h.Round();
    EXPECT_TRUE(h.clients[0]->net.IsClientActive());
    EXPECT_FALSE(h.clients[1]->net.IsClientActive());
    EXPECT_EQ(Count(h.Server().Stats().limitHits, "draining"), 1u);
}

// Client 0 sends `count` commands in one step.
void SendAdds(NetHarness& h, int count) {
    // Client 0's world must be current while its player sends; the server takes the commands in
    // the next Round.
    World::Scope scope(h.clients[0]->world);
    Probe& own = ProbeOf(*h.Client(0).LocalPlayer());
    for (int i = 0; i < count; ++i) own.Send(&Probe::CmdAdd, 1);
}

TEST(ConnectionLimitsTest, MessagesPastTheBoundWithinOneSecondDropTheConnection) {
    NetHarness h(1);
    // 3 and then 2 messages make exactly 5, which is still allowed. The sixth goes past the bound
    // and costs the client its connection, even though it comes in a later round.
    h.Server().limits.maxMessagesPerSecond = 5;
    // A round steps the server's clock 0.02 s: these fall in one second.
    SendAdds(h, 3);
    h.Round();
    SendAdds(h, 2);
    h.Round();
    EXPECT_EQ(h.Server().ConnectionCount(), 1u);
    SendAdds(h, 1);
    h.Round();
    EXPECT_EQ(h.Server().ConnectionCount(), 0u);
    // The same key is counted twice over: once as the cause of a dropped connection, once as a
    // limit hit.
    EXPECT_EQ(Count(h.Server().Stats().droppedConnections, "messages_per_second"), 1u);
    EXPECT_EQ(Count(h.Server().Stats().limitHits, "messages_per_second"), 1u);
    EXPECT_TRUE(h.server->LoggedContaining("too many messages in one second"));
}

TEST(ConnectionLimitsTest, EachSecondStartsAFreshMessageBudget) {
    NetHarness h(1);
    h.Server().limits.maxMessagesPerSecond = 5;
    for (int second = 0; second < 3; ++second) {
        SendAdds(h, 5);
        h.Round();
        // Moves the server into the next second after each full budget of 5. Without it the second
        // batch would bring the count to 10 and drop the client.
        h.server->clock.Advance(1.0);
    }
    EXPECT_EQ(h.Server().ConnectionCount(), 1u);
    // All three batches arrived: 3 times 5 commands.
    EXPECT_EQ(ProbeOf(h.ServerPlayer(0)).added.size(), 15u);
}

TEST(ServerStatsTest, TrafficAndRefusalsAreCountedByReason) {
    NetHarness h(1);
    // Joining may already have moved bytes, so only growth is checked. The message count is
    // compared with exactly 2, so joining must not add to it.
    const std::uint64_t bytesBefore = h.Server().Stats().bytesIn;
    SendAdds(h, 2);
    h.Round();
    EXPECT_EQ(h.Server().Stats().messagesIn, 2u);
    EXPECT_GT(h.Server().Stats().bytesIn, bytesBefore);
    EXPECT_GT(h.Server().Stats().messagesOut, 0u);
    EXPECT_GT(h.Server().Stats().bytesOut, 0u);
    // A message of a kind only the server sends, and an unknown object.
    MessageBatch batch;
    // The batch is built by hand, as it holds messages the client code would not send.
    batch.Begin(MessageKind::Destroy).WriteUInt32(1);
    batch.End();
    // Object 999 does not exist on the server, so the call is refused when its target is looked
    // up.
    NetWriter& w = batch.Begin(MessageKind::Call);
    w.WriteUInt32(999);
    w.WriteByte(0);
    w.WriteUInt32(1);
    batch.End();
    h.network.InjectToServer(1, batch.Take());
    h.Round();
    // Both refusals are counted from one batch: refusing the first message does not keep the
    // second from being read.
    EXPECT_EQ(Count(h.Server().Stats().refusalsByReason, "kind"), 1u);
    EXPECT_EQ(Count(h.Server().Stats().refusalsByReason, "unknown_object"), 1u);
}

}  // namespace
}  // namespace engine::testing
