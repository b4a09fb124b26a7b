/*
 * Records what a client end sends and receives over the in-memory network and checks the log: one
 * entry per connection, its packets with time, size and direction, and a text form that reads back
 * the same and refuses malformed lines. Recorded ties both transport ends to one log and to a
 * clock the tests move by hand. Each step moves the clock, sends, flushes and pumps, so the
 * expected times are exact sums of the steps.
 */
#include "bots/traffic_record.h"

#include <gtest/gtest.h>

#include <sstream>

#include "engine/net/memory_transport.h"

namespace ballfall {
namespace {

using engine::TransportEvent;

// A client end over the in-memory network, its traffic recorded on a manual
// clock, and the server end it talks to.
struct Recorded {
    Recorded() {
        EXPECT_TRUE(server->Start());
        NewClient();
    }
    // A new client end on the same log, as each connection attempt makes.
    void NewClient() {
        // The clock is read through `this`, so a test moves time by changing `now`. A Recorded
        // must therefore stay where it was built, since its client keeps pointing at it.
        client = RecordTraffic(network.MakeClient(), log, [this] { return now; });
    }
    // Polls both ends; returns the server's events.
    std::vector<TransportEvent> Pump() {
        std::vector<TransportEvent> serverEvents;
        std::vector<TransportEvent> clientEvents;
        // The client is polled on both sides of the server, so the second poll can pick up what
        // the server's poll caused. The client's events are dropped.
        client->Poll(clientEvents);
        server->Poll(serverEvents);
        client->Poll(clientEvents);
        return serverEvents;
    }
    engine::ConnectionId Connect() {
        EXPECT_TRUE(client->Connect());
        std::vector<TransportEvent> events = Pump();
        EXPECT_FALSE(events.empty());
        // EXPECT_FALSE does not leave the function, so the empty case still has to be handled:
        // front() of an empty vector is undefined.
        return events.empty() ? 0 : events.front().connection;
    }

    // Declared first, as the server is made from it in its own initialiser.
    engine::MemoryNetwork network;
    std::unique_ptr<engine::ServerTransport> server = network.MakeServer();
    engine::Micros now = 1'000'000;
    // The log begins 300 microseconds before the clock's start, so a connection made at once has
    // madeAt 300. `now` must be declared before the log, because members are initialised in that
    // order.
    std::shared_ptr<TrafficLog> log = std::make_shared<TrafficLog>(now - 300);
    std::unique_ptr<engine::ClientTransport> client;
};

TEST(TrafficRecordTest, EachConnectionKeepsItsPacketsTimedFromItsStart) {
    Recorded r;
    const engine::ConnectionId first = r.Connect();
    r.now += 5'000;
    r.client->Send(std::vector<std::uint8_t>(3, 1));
    r.client->Flush();
    (void)r.Pump();
    r.now += 2'000;
    r.server->Send(first, std::vector<std::uint8_t>(10, 2));
    r.server->Flush();
    (void)r.Pump();

    // Nothing is noted while the client is not connected.
    r.client->Disconnect();
    r.now += 1'000'000;
    r.client->Send(std::vector<std::uint8_t>(7, 3));
    (void)r.Pump();
    r.NewClient();
    const engine::ConnectionId second = r.Connect();
    r.now += 40;
    r.server->Send(second, std::vector<std::uint8_t>(2600, 4));
    r.server->Flush();
    (void)r.Pump();

    const std::vector<ConnectionTraffic>& connections = r.log->Connections();
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[0].madeAt, 300);
    // The clock moved by 5'000 and 2'000 during the first connection and by 1'000'000 after it,
    // which with the 300 from the log's start makes 1'007'300.
    EXPECT_EQ(connections[1].madeAt, 300 + 7'000 + 1'000'000);
    ASSERT_EQ(connections[0].packets.size(), 2u);
    EXPECT_EQ(connections[0].packets[0].at, 5'000);
    EXPECT_EQ(connections[0].packets[0].bytes, 3u);
    EXPECT_TRUE(connections[0].packets[0].fromClient);
    // Counted from the start of the connection, not from the packet before: 5'000 + 2'000.
    EXPECT_EQ(connections[0].packets[1].at, 7'000);
    EXPECT_EQ(connections[0].packets[1].bytes, 10u);
    EXPECT_FALSE(connections[0].packets[1].fromClient);
    // The 7 bytes sent while disconnected are in neither connection: the first has 3 and 10, the
    // second only 2600.
    ASSERT_EQ(connections[1].packets.size(), 1u);
    EXPECT_EQ(connections[1].packets[0].at, 40);
    EXPECT_EQ(connections[1].packets[0].bytes, 2600u);

    // What is written reads back the same.
    std::stringstream file;
    r.log->Write(file);
    std::vector<ConnectionTraffic> read;
    ASSERT_TRUE(ReadTraffic(file, read));
    ASSERT_EQ(read.size(), 2u);
    for (std::size_t c = 0; c < read.size(); ++c) {
        EXPECT_EQ(read[c].madeAt, connections[c].madeAt);
        ASSERT_EQ(read[c].packets.size(), connections[c].packets.size());
        for (std::size_t p = 0; p < read[c].packets.size(); ++p) {
            EXPECT_EQ(read[c].packets[p].at, connections[c].packets[p].at);
            EXPECT_EQ(read[c].packets[p].bytes, connections[c].packets[p].bytes);
            EXPECT_EQ(read[c].packets[p].fromClient, connections[c].packets[p].fromClient);
        }
    }
}

TEST(TrafficRecordTest, MalformedFilesAreRefused) {
    // The texts break one rule each: a packet before any connection, a connection without a time,
    // a negative time, a misspelt keyword, an unknown direction letter, a negative packet time, a
    // missing size and a size that is no number.
    for (const char* text :
         {"c 1 2\n", "connection\n", "connection -5\n", "connections 1\n", "connection 0\nx 1 2\n",
          "connection 0\nc -1 2\n", "connection 0\nc 1\n", "connection 0\ns one 2\n"}) {
        std::istringstream file(text);
        std::vector<ConnectionTraffic> read;
        EXPECT_FALSE(ReadTraffic(file, read)) << text;
    }
}

}  // namespace
}  // namespace ballfall
