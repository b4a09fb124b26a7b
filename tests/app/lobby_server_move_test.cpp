// A player's move between two servers of a cluster, seen on the client
// scene's lobby: server A lists a room that server B holds, joining it from
// A sends the client to B, and the lobby's connection line says so until the
// client is there and in the room. Two servers, each on its own in-memory
// network, and manual clocks; A's cluster hooks stand in for the directory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "matchmaking/server_move.h"
#include "online_scene_fixture.h"

namespace ballfall {
namespace {

using engine::testing::NetWorld;
using test::Client;

constexpr std::uint16_t PortA = 7001;
constexpr std::uint16_t PortB = 7002;
constexpr const char* AddressB = "127.0.0.1:7002";
// An address where no server answers.
constexpr std::uint16_t PortGone = 7003;

// A client end towards an address where nothing answers: the attempt fails
// as soon as it is polled.
class NobodyThere final : public engine::ClientTransport {
public:
    bool Connect() override { return true; }
    void Disconnect() override {}
    void Poll(std::vector<engine::TransportEvent>& events) override {
        if (std::exchange(_failed, true)) return;
        events.push_back({engine::TransportEvent::Kind::Disconnected, 1, {}});
    }
    void Send(std::vector<std::uint8_t>) override {}

private:
    bool _failed = false;
};

// A client end that reaches its server a few polls after it set out, as a
// real one does a round trip later (the in-memory one is there at once).
class RoundTripAway final : public engine::ClientTransport {
public:
    static constexpr int Polls = 3;

    explicit RoundTripAway(std::unique_ptr<engine::ClientTransport> inner)
        : _inner(std::move(inner)) {}
    bool Connect() override { return true; }
    void Disconnect() override {
        if (_started) _inner->Disconnect();
    }
    void Poll(std::vector<engine::TransportEvent>& events) override {
        if (!_started && ++_polls >= Polls) _started = _inner->Connect();
        if (_started) _inner->Poll(events);
    }
    void Send(std::vector<std::uint8_t> packet) override {
        if (_started) _inner->Send(std::move(packet));
    }
    void Flush() override {
        if (_started) _inner->Flush();
    }

private:
    std::unique_ptr<engine::ClientTransport> _inner;
    int _polls = 0;
    bool _started = false;
};

class LobbyServerMoveTest : public ::testing::Test {
protected:
    LobbyServerMoveTest() {
        engine::SetLogOutputEnabled(false);
        makerA = StartServer(serverA, networkA, PortA);
        makerB = StartServer(serverB, networkB, PortB);
        // A knows B's waiting rooms and where they live, as the directory
        // tells it.
        makerA->cluster.otherRooms = [this] {
            std::vector<std::pair<std::int64_t, RoomPtr>> rooms;
            for (const RoomPtr& room : makerB->_rooms) {
                // What the directory keeps: no board, members by colour only.
                auto listed = std::make_shared<Room>();
                listed->roomName = room->roomName;
                listed->matchId = room->matchId;
                listed->roomStatus = room->roomStatus;
                listed->maxPlayer = room->maxPlayer;
                listed->roomAvailability = room->roomAvailability;
                for (const Room::Players& member : room->roomPlayers)
                    listed->roomPlayers.push_back({{}, member.roomPlayerColor});
                rooms.emplace_back(makerB->HostedAt(room->matchId), listed);
            }
            return rooms;
        };
        makerA->cluster.locate = [this](const std::string& id,
                                        MatchMaker::Cluster::Located answer) {
            if (!roomServer.empty()) return answer(roomServer);
            answer(makerB->FindRoom(id) || directoryLags ? AddressB : "");
        };
        StartClient(host, PortB);
        StartClient(traveller, PortA);
        Rounds(2 * RoundTripAway::Polls);
    }
    ~LobbyServerMoveTest() override {
        for (NetWorld* world : {&host.world, &traveller.world}) {
            engine::World::Scope scope(world->world);
            world->net.StopClient();
        }
        for (NetWorld* world : {&serverA, &serverB}) {
            engine::World::Scope scope(world->world);
            world->net.StopServer();
        }
        engine::SetLogOutputEnabled(true);
    }

    struct Player {
        NetWorld world{false};
        Client client;
    };

    MatchMaker* StartServer(NetWorld& server, engine::MemoryNetwork& network, std::uint16_t port) {
        engine::World::Scope scope(server.world);
        test::RegisterLobbyGame(server.net);
        server.net.port = port;
        server.net.SetTransports([&network] { return network.MakeServer(); },
                                 [&network] { return network.MakeClient(); });
        EXPECT_TRUE(server.net.StartServer());
        return SpawnMatchMaker(server.net);
    }
    // The client's transport is the network of the server it is told to
    // reach, as a real one would reach that address.
    void StartClient(Player& player, std::uint16_t port) {
        engine::NetworkManager& net = player.world.net;
        test::RegisterLobbyGame(net);
        net.port = port;
        net.SetTransports({}, [this, &net]() -> std::unique_ptr<engine::ClientTransport> {
            if (net.port == PortGone) return std::make_unique<NobodyThere>();
            if (net.port == PortB) return std::make_unique<RoundTripAway>(networkB.MakeClient());
            return networkA.MakeClient();
        });
        player.client.Build(player.world);
        engine::World::Scope scope(player.world.world);
        EXPECT_TRUE(net.StartClient());
    }

    void Round() {
        for (Player* player : {&host, &traveller}) player->world.Step();
        serverA.Step();
        serverB.Step();
        for (Player* player : {&host, &traveller}) player->world.Step();
    }
    void Rounds(int count) {
        for (int i = 0; i < count; ++i) Round();
    }
    // The traveller's lobby line after each of `count` rounds, when it changed.
    std::vector<std::string> LinesOver(int count) {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) {
            Round();
            const std::string& line =
                traveller.client.TextOf(traveller.client.Lobby(), "connection");
            if (lines.empty() || lines.back() != line) lines.push_back(line);
        }
        return lines;
    }
    // The host on B hosts "Fun"; the traveller on A opens its lobby and
    // sees it listed.
    void ListBsRoomOnA() {
        for (Player* player : {&host, &traveller})
            ASSERT_TRUE(player->client.Click(*player->client.scene.homePage, "play_online"));
        Rounds(2);
        ASSERT_TRUE(host.client.Click(host.client.Lobby(), "room_name"));
        {
            engine::World::Scope scope(host.world.world);
            host.client.ui->EnterText("Fun");
        }
        ASSERT_TRUE(host.client.Click(host.client.Lobby(), "host"));
        Rounds(2);
        ASSERT_EQ(makerB->_rooms.size(), 1u);
        traveller.world.clock.Advance(OnlineLobbyPage::RoomsRefreshTime.seconds);
        Rounds(2);
        ASSERT_EQ(traveller.client.Rows().size(), 1u);
        EXPECT_EQ(traveller.client.TextOf(traveller.client.Lobby(), "connection"),
                  "Connected to 127.0.0.1:7001");
    }

    engine::MemoryNetwork networkA;
    engine::MemoryNetwork networkB;
    NetWorld serverA{true, 11};
    NetWorld serverB{true, 12};
    MatchMaker* makerA = nullptr;
    MatchMaker* makerB = nullptr;
    // The directory still places a room on B that B has dropped (its entry
    // not yet expired).
    bool directoryLags = false;
    // Where the directory places every room, when set.
    std::string roomServer;
    Player host;
    Player traveller;
};

TEST_F(LobbyServerMoveTest, JoiningARoomOfAnotherServerShowsTheMoveThenTheRoom) {
    ListBsRoomOnA();
    ASSERT_TRUE(traveller.client.Click(*traveller.client.Rows()[0], "join"));
    EXPECT_EQ(LinesOver(6), (std::vector<std::string>{"Connected to 127.0.0.1:7001",
                                                      "Moving to the room's server…",
                                                      "Connected to 127.0.0.1:7002"}));
    EXPECT_TRUE(traveller.client.RoomPopup().IsShownSelf());
    EXPECT_EQ(traveller.client.TextOf(traveller.client.RoomPopup(), "member_1"),
              "You: no colour yet");
    ASSERT_EQ(makerB->_rooms.size(), 1u);
    EXPECT_EQ(makerB->_rooms[0]->roomPlayers.size(), 2u);
    EXPECT_EQ(serverA.net.Server()->ConnectionCount(), 0u) << "the traveller left A";
    EXPECT_EQ(host.client.TextOf(host.client.RoomPopup(), "member_1"), "Rival: no colour yet");
}

TEST_F(LobbyServerMoveTest, ARoomGoneByTheArrivalLeavesThePlayerInTheNewServersLobbyWithANotice) {
    ListBsRoomOnA();
    // The host leaves; the traveller's list and the directory still show the room.
    ASSERT_TRUE(host.client.Click(host.client.RoomPopup(), "leave"));
    Rounds(2);
    directoryLags = true;
    ASSERT_TRUE(traveller.client.Click(*traveller.client.Rows()[0], "join"));
    EXPECT_EQ(LinesOver(6), (std::vector<std::string>{"Connected to 127.0.0.1:7001",
                                                      "Moving to the room's server…",
                                                      "Connected to 127.0.0.1:7002"}));
    EXPECT_TRUE(makerB->_rooms.empty());
    EXPECT_FALSE(traveller.client.RoomPopup().IsShownSelf());
    EXPECT_EQ(traveller.client.TextOf(traveller.client.Lobby(), "notice"),
              "That room no longer exists");
    engine::World::Scope scope(traveller.world.world);
    EXPECT_EQ(ServerMove::Pending(), nullptr) << "no join is left waiting";
}

TEST_F(LobbyServerMoveTest, ARoomServerThatDoesNotAnswerSendsThePlayerBackToItsServerWithANotice) {
    ListBsRoomOnA();
    // The room's server died after the directory last heard from it.
    roomServer = "127.0.0.1:7003";
    ASSERT_TRUE(traveller.client.Click(*traveller.client.Rows()[0], "join"));
    // Over in-memory networks the way there and back takes less than a round.
    const std::vector<std::string> lines = LinesOver(8);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Connected to 127.0.0.1:7001");
    EXPECT_EQ(traveller.client.TextOf(traveller.client.Lobby(), "notice"),
              "The room's server did not answer");
    EXPECT_FALSE(traveller.client.Find(traveller.client.Lobby(), "retry")->IsShownSelf());
    EXPECT_EQ(serverA.net.Server()->ConnectionCount(), 1u) << "the traveller is back on A";
    engine::World::Scope scope(traveller.world.world);
    EXPECT_EQ(ServerMove::Pending(), nullptr);
    EXPECT_TRUE(TakePendingJoin(traveller.world.world).empty()) << "no join is left waiting";
}

}  // namespace
}  // namespace ballfall
