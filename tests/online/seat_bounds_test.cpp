// What a held seat is not: a prize for a connection that guesses tokens,
// a refuge for a connection the server dropped for misbehaving, or a live
// connection for the server's per-address and idle bounds.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "limits_fixture.h"
#include "online/resume_token.h"
#include "online/seat_keeper.h"

namespace ballfall::test {
namespace {

// Client c's player object presents `token` to resume a seat.
void Present(Limits& lobby, std::size_t c, const std::string& token) {
    {
        engine::World::Scope scope(lobby.h.clients[c]->world);
        PlayerManager::Singleton()->Send(&PlayerManager::CmdResumeSeat, token);
    }
    lobby.h.Round();
}

// The connection of the client that the harness added as number c.
engine::ConnectionId ConnectionOf(std::size_t c) {
    return static_cast<engine::ConnectionId>(c + 1);
}

TEST(ResumeBudgetTest, AConnectionThatKeepsGuessingTokensIsDropped) {
    Limits lobby;
    lobby.StartGame();
    lobby.Drop(0, false);
    lobby.h.AddClient("10.0.0.5");
    lobby.h.Settle();
    const std::size_t prober = 2;
    engine::NetworkServer& server = lobby.h.Server();
    for (int i = 0; i < SeatKeeper::MaxFailedResumesPerConnection; ++i) {
        Present(lobby, prober, ResumeToken::Draw()->Text());
        ASSERT_NE(server.PlayerObject(ConnectionOf(prober)), nullptr) << "guess " << i;
    }
    Present(lobby, prober, ResumeToken::Draw()->Text());
    EXPECT_EQ(server.PlayerObject(ConnectionOf(prober)), nullptr);
    EXPECT_TRUE(lobby.h.server->LoggedContaining(
        "Dropping connection 3: too many refused resume requests"));
    EXPECT_EQ(server.Stats().droppedConnections.at("resume_refusals"), 1u);
    EXPECT_TRUE(lobby.held[0]->IsHeld()) << "the seat guessed at stays held";
}

// Many connections from one address, each under its own budget, use up the
// address's: from then on a wrong token costs its connection at once, for a
// minute, while a right one still brings its player back (players behind one
// shared address keep their seats).
TEST(ResumeBudgetTest, PastItsAddressBudgetEveryWrongTokenCostsAConnection) {
    OnlineLimits limits;
    limits.graceSeconds = 300.0;
    Limits lobby(limits);
    lobby.StartGame();
    const std::string token = lobby.Resumer(0).Token();
    lobby.Drop(0, false);
    std::size_t next = lobby.h.clients.size();
    auto newcomer = [&] {
        lobby.h.AddClient("10.0.0.7");
        lobby.h.Settle();
        return next++;
    };
    auto connected = [&](std::size_t c) {
        return lobby.h.Server().PlayerObject(ConnectionOf(c)) != nullptr;
    };
    const int perConnection = SeatKeeper::MaxFailedResumesPerConnection;
    for (int failed = 0; failed < SeatKeeper::MaxFailedResumesPerAddress;) {
        const std::size_t c = newcomer();
        for (int i = 0; i < perConnection && failed < SeatKeeper::MaxFailedResumesPerAddress;
             ++i, ++failed)
            Present(lobby, c, ResumeToken::Draw()->Text());
        ASSERT_TRUE(connected(c)) << "within its budget";
    }

    const std::size_t guesser = newcomer();
    Present(lobby, guesser, ResumeToken::Draw()->Text());
    EXPECT_FALSE(connected(guesser)) << "dropped at its first wrong token";
    EXPECT_TRUE(lobby.h.server->LoggedContaining("too many refused resume requests from 10.0.0.7"));

    const std::size_t owner = newcomer();
    Present(lobby, owner, token);
    lobby.h.Settle();
    EXPECT_EQ(lobby.server->counters.seatsResumed, 1u) << "the right token, same address";
    EXPECT_FALSE(lobby.held[0]->IsHeld());

    lobby.Pass(SeatKeeper::FailedResumeWindowSeconds + 1.0);
    const std::size_t later = newcomer();
    Present(lobby, later, ResumeToken::Draw()->Text());
    EXPECT_TRUE(connected(later)) << "a new minute, a new budget";
}

// Only a connection that was lost gets its seat held; one the server or its
// transport dropped for misbehaving departs at once (the rival wins with the
// departure score).
TEST(SeatHoldTest, OnlyALostConnectionHasItsSeatHeld) {
    // A packet of `count` messages of a kind no client sends.
    auto badMessages = [](std::size_t count) {
        std::vector<std::uint8_t> packet;
        for (std::size_t i = 0; i < count; ++i) packet.insert(packet.end(), {1, 0, 0, 0, 9});
        return packet;
    };
    struct Case {
        const char* name;
        std::function<void(Limits&, engine::ConnectionId)> end;
        bool held;
    };
    const Case cases[] = {
        {"lost", [](Limits& l, engine::ConnectionId id) { l.h.network.Vanish(id); }, true},
        {"dropped by its transport",
         [](Limits& l, engine::ConnectionId id) { l.h.network.BreakBound(id); }, false},
        {"past the refusal budget",
         [&](Limits& l, engine::ConnectionId id) {
             l.h.network.InjectToServer(id, badMessages(engine::NetworkServer::MaxRefusals + 1));
         },
         false},
        {"kicked by the server",
         [](Limits& l, engine::ConnectionId id) { l.h.Server().Kick(id, "a test", "test"); },
         false},
        {"left on purpose",
         [](Limits& l, engine::ConnectionId) {
             engine::World::Scope scope(l.h.clients[0]->world);
             l.h.clients[0]->net.StopClient();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Limits lobby;
        lobby.StartGame();
        lobby.h.clients[0]->net.clientDisconnected = nullptr;  // it does not come back
        const std::weak_ptr<engine::NetworkObject> seat = lobby.held[0]->weak_from_this();
        c.end(lobby, lobby.held[0]->Owner());
        lobby.h.Settle(3);
        EXPECT_EQ(lobby.server->counters.seatsHeld, c.held ? 1u : 0u);
        if (c.held) {
            EXPECT_TRUE(lobby.screens[1].results.empty());
            EXPECT_TRUE(seat.lock()->IsHeld());
        } else {
            ASSERT_EQ(lobby.screens[1].results.size(), 1u);
            ASSERT_EQ(lobby.screens[1].results[0].size(), 1u);
            EXPECT_EQ(lobby.screens[1].results[0][0].previousScore, TurnManager::LeftGameScore);
            EXPECT_TRUE(seat.expired() || seat.lock()->IsDestroyed());
        }
    }
}

// Seats whose grace period ends in the same step go a bounded number a
// step: thousands of connections lost together would otherwise stall every
// other game on the server for as long as their departures take.
TEST(SeatHoldTest, SeatsWhoseGraceEndsTogetherGoABoundedNumberAStep) {
    Lobby lobby(3);
    OnlineLimits limits;
    limits.seatReleasesPerStep = 2;
    OnlineLimits& server = EnableOnlineLimits(lobby.h.server->world, limits);
    std::vector<std::string> rooms;
    for (std::size_t c = 0; c < 3; ++c) {
        lobby.Host(c, "Room " + std::to_string(c));
        rooms.push_back(lobby.ServerRoomPlayer(c).matchId);
        lobby.h.clients[c]->net.clientDisconnected = nullptr;  // it does not come back
    }
    const std::vector<engine::ConnectionId> connections = lobby.h.Server().Connections();
    for (engine::ConnectionId id : connections) lobby.h.network.Vanish(id);
    lobby.h.Round();
    ASSERT_EQ(server.counters.seatsHeld, 3u);

    lobby.h.server->clock.Advance(limits.graceSeconds + 0.5);
    lobby.h.Round();
    EXPECT_EQ(server.counters.seatsReleased, 2u);
    lobby.h.Round();
    EXPECT_EQ(server.counters.seatsReleased, 3u);
    lobby.h.Settle();
    for (const std::string& room : rooms) EXPECT_EQ(lobby.ServerRoom(room), nullptr) << room;
}

void RegisterTightBounds(engine::NetworkManager& net) {
    RegisterLobbyGame(net);
    net.limits.idleMicros = 10'000'000;  // ten seconds
}

// A held seat has no connection: the per-address bound lets its client
// back in beside its rival from the same address, and the idle sweep does
// not end it before its grace period.
TEST(SeatHoldTest, AHeldSeatIsNoLiveConnection) {
    OnlineLimits limits;
    limits.graceSeconds = 60.0;
    Limits lobby(limits, &RegisterTightBounds);
    lobby.h.Server().limits.maxConnectionsPerAddress = 2;
    lobby.StartGame();
    lobby.Drop(0, false);
    EXPECT_EQ(lobby.h.Server().ConnectionCount(), 1u);
    lobby.Pass(30.0);
    lobby.h.Settle();
    EXPECT_TRUE(lobby.held[0]->IsHeld()) << "not idled out";
    EXPECT_EQ(lobby.server->counters.seatsReleased, 0u);

    // The same client comes back from the same address as its rival.
    const std::string token = lobby.Resumer(0).Token();
    lobby.h.AddClient("127.0.0.1");
    lobby.h.Settle();
    ASSERT_NE(lobby.h.Server().PlayerObject(3), nullptr) << "admitted: two live connections";
    Present(lobby, 2, token);
    lobby.h.Settle();
    EXPECT_EQ(lobby.server->counters.seatsResumed, 1u);
    EXPECT_EQ(lobby.h.Server().PlayerObject(3), lobby.held[0]);
}

}  // namespace
}  // namespace ballfall::test

namespace ballfall::test {
namespace {

// Player p's balls that can still be dropped, on the server.
std::size_t BallsLeft(Limits& lobby, const std::string& id, std::size_t p) {
    RoomPtr room = lobby.ServerRoom(id);
    TurnManager* game = room ? room->turnManager.Get() : nullptr;
    if (game == nullptr || p >= game->turnPlayers.size()) return 0;
    std::size_t left = 0;
    for (const auto& ball : game->turnPlayers[p]->playerBalls) {
        if (PlayerBall* b = ball.Get(); b != nullptr && !b->isMoved) ++left;
    }
    return left;
}

// The game ends while a player's seat is held (it had no ball left to drop
// when its connection went): the seat goes with the game, and the player's
// return is refused rather than brought back into a game that is over.
TEST(SeatHoldTest, ASeatHeldWhenItsGameEndsComesBackToTheLobby) {
    Limits lobby;
    const std::string id = lobby.FullRoom();
    lobby.Begin(0);
    lobby.h.Settle(3);
    lobby.held = {&lobby.h.ServerPlayer(0), &lobby.h.ServerPlayer(1)};
    auto outOfBalls = [&]() -> int {
        for (std::size_t p = 0; p < 2; ++p)
            if (BallsLeft(lobby, id, p) == 0 && BallsLeft(lobby, id, 1 - p) > 0)
                return static_cast<int>(p);
        return -1;
    };
    for (int i = 0; i < Lobby::MaxRounds && outOfBalls() < 0; ++i) {
        for (std::size_t c = 0; c < 2; ++c) {
            const std::int32_t column = lobby.AvailableColumn(c);
            if (column < 0) continue;
            engine::World::Scope scope(lobby.h.clients[c]->world);
            GamePlayer& player = *PlayerManager::Singleton()->gamePlayer;
            player.MoveSelector(0, column);
            player.FallBall();
            break;
        }
        lobby.h.Round();
    }
    const int away = outOfBalls();
    ASSERT_GE(away, 0);
    const auto a = static_cast<std::size_t>(away);
    // Its client finds no way back until the game is over.
    lobby.h.clients[a]->net.SetTransports({}, [] { return nullptr; });
    lobby.h.network.Vanish(lobby.held[a]->Owner());
    lobby.h.Round();
    ASSERT_TRUE(lobby.held[a]->IsHeld());
    for (int i = 0; i < Lobby::MaxRounds && lobby.screens[1 - a].results.empty(); ++i) {
        const std::int32_t column = lobby.AvailableColumn(1 - a);
        if (column >= 0) {
            engine::World::Scope scope(lobby.h.clients[1 - a]->world);
            GamePlayer& player = *PlayerManager::Singleton()->gamePlayer;
            player.MoveSelector(0, column);
            player.FallBall();
        }
        lobby.h.Round();
    }
    ASSERT_FALSE(lobby.screens[1 - a].results.empty());
    lobby.h.Settle();
    ASSERT_EQ(lobby.server->counters.seatsResumed, 0u);
    engine::MemoryNetwork& network = lobby.h.network;
    lobby.h.clients[a]->net.SetTransports({}, [&network] { return network.MakeClient(); });
    EXPECT_TRUE(lobby.h.server->LoggedContaining("released: its game is over"));
    ASSERT_TRUE(lobby.RunUntil([&] { return lobby.gaveUp[a] == 1; }))
        << "its return is refused: it goes on as a new player";
    EXPECT_EQ(lobby.server->counters.seatsResumed, 0u);
    EXPECT_TRUE(lobby.LocalRoomPlayer(a).matchId.Get().empty());
    EXPECT_EQ(lobby.h.Server().ConnectionCount(), 2u);
}

}  // namespace
}  // namespace ballfall::test
