/*
 * Runs lobby bots on the clients of an in-process lobby and checks the games they play: pairing by
 * identifier or by the room list, choice of colour, statistics, wake times and the board a bot
 * with a level sees. BotTable owns the bots and steps them together with the lobby: each round
 * updates every bot inside its own client's world, moves a simulated clock on by Frame and then
 * lets the network exchange one round. One test uses its own loop instead, which passes over a bot
 * until something arrived for it or its wake time has come. Bots are built on worlds the Lobby
 * holds, so the Lobby is declared first and outlives them.
 */
#include "bots/lobby_bot.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "../matchmaking/lobby_fixture.h"
#include "offline/search_board.h"
#include "online/turn_manager.h"

namespace ballfall::test {
namespace {

// Simulated seconds, not wall time. The latency checks below expect exactly one Frame between a
// request and its answer.
constexpr double Frame = 0.02;

// Bots on some of the lobby's clients, each updated before every round on a
// shared clock of Frame seconds per round.
class BotTable {
public:
    // The lobby is borrowed and must outlive the table.
    explicit BotTable(Lobby& lobby) : _lobby(lobby) {}

    // Each bot is allocated on its own, so the returned reference stays valid when a later Add
    // makes the vector grow; the tests hold references to several bots at once.
    LobbyBot& Add(std::size_t client, LobbyBot::Options options) {
        _clients.push_back(client);
        _bots.push_back(std::make_unique<LobbyBot>(_lobby.h.clients[client]->world, options));
        return *_bots.back();
    }
    // Rounds until `done` holds; false when `rounds` pass first.
    template <class Done>
    bool RunUntil(Done done, int rounds) {
        // The condition is tested before each round and once more after the last, so a condition
        // met by the final round still counts. With 0 rounds it is tested just once.
        for (int i = 0; i < rounds; ++i) {
            if (done()) return true;
            for (std::size_t b = 0; b < _bots.size(); ++b) {
                // Several worlds live in this process, so a bot runs inside the scope of its own
                // client's world. The scope ends with the iteration, before the next bot's world
                // is entered.
                engine::World::Scope scope(_lobby.h.clients[_clients[b]]->world);
                _bots[b]->Update(now);
            }
            // The clock moves between the updates and the round: a command sent at time t is
            // answered when the clock shows t + 0.02. Every bot gets the new time before Round, so
            // whatever it does while packets are delivered sees that time.
            now += Frame;
            for (std::size_t b = 0; b < _bots.size(); ++b) _bots[b]->SetTime(now);
            _lobby.h.Round();
        }
        return done();
    }
    // An empty table counts as finished, so bots have to be added before this is waited on.
    bool AllFinished() const {
        for (const auto& bot : _bots) {
            if (!bot->Finished()) return false;
        }
        return true;
    }

    // Kept between calls of RunUntil, so a second call goes on from where the first stopped.
    double now = 0.0;

private:
    Lobby& _lobby;
    // Parallel to _bots: entry b is the index of the client on which _bots[b] plays.
    std::vector<std::size_t> _clients;
    std::vector<std::unique_ptr<LobbyBot>> _bots;
};

TEST(LobbyBotTest, TwoBotsPlayAWholeGameThroughTheLobby) {
    Lobby lobby;
    BotTable table(lobby);
    LobbyBot& host = table.Add(0, {.role = LobbyBot::Role::Host, .roomName = "Bots"});
    LobbyBot& joiner = table.Add(1, {.role = LobbyBot::Role::Join, .color = RoomPlayerColor::Blue});
    ASSERT_TRUE(table.RunUntil([&] { return table.AllFinished(); }, Lobby::MaxRounds));
    // Each bot holds its own result, so this shows that the two ends agree on the game, not what
    // the scores should be.
    EXPECT_EQ(host.Result(), joiner.Result());
    ASSERT_EQ(host.Result().size(), 2u);
    EXPECT_EQ(host.OwnColor(), RoomPlayerColor::Purple);
    EXPECT_EQ(joiner.OwnColor(), RoomPlayerColor::Blue);
    EXPECT_EQ(host.FinalLine(), joiner.FinalLine());
    const std::string outcomes = host.OutcomeLine() + "/" + joiner.OutcomeLine();
    // The test does not fix who wins. It accepts the three pairs that fit together, so two
    // winners, or a win against a draw, would fail.
    EXPECT_TRUE(outcomes == "outcome win/outcome lose" || outcomes == "outcome lose/outcome win" ||
                outcomes == "outcome draw/outcome draw")
        << outcomes;
    // The finished room has left the registry; both bots are in no room.
    EXPECT_TRUE(lobby.maker->_rooms.empty());
    EXPECT_TRUE(lobby.ServerRoomPlayer(0).matchId->empty());
    EXPECT_TRUE(lobby.ServerRoomPlayer(1).matchId->empty());
}

TEST(LobbyBotTest, PairedBotsMeetByIdentifierWithoutTheRoomListGameAfterGame) {
    constexpr int Games = 2;
    Lobby lobby;
    BotTable table(lobby);
    // Kept as a reference because the joiner's callback below asks this bot for its room.
    LobbyBot& host =
        table.Add(0, {.role = LobbyBot::Role::Host, .games = Games, .recordEvents = false});
    // The host's waiting room as the joiner sees it, and how often it was asked.
    int asked = 0;
    LobbyBot& joiner = table.Add(1, {.role = LobbyBot::Role::Join,
                                     .color = RoomPlayerColor::Red,
                                     .games = Games,
                                     .recordEvents = false,
                                     .roomToJoin = [&] {
                                         // HostedMatchId is empty while the host is not waiting,
                                         // as the check further down shows, so the joiner may have
                                         // to ask many times per game. The test therefore only
                                         // demands that it asked at all.
                                         ++asked;
                                         return host.HostedMatchId();
                                     }});
    // The limit grows with the number of games: two games get twice MaxRounds.
    ASSERT_TRUE(table.RunUntil([&] { return table.AllFinished(); }, Games * Lobby::MaxRounds));
    EXPECT_EQ(host.Result(), joiner.Result());
    EXPECT_GT(asked, 0);
    EXPECT_TRUE(host.HostedMatchId().empty()) << "not waiting once the game began";
    for (const LobbyBot* bot : {&host, &joiner}) {
        EXPECT_EQ(bot->GetStats().gamesFinished, Games);
        EXPECT_TRUE(bot->GetStats().refusals.empty());
        // One host or join request per game, never a room list.
        EXPECT_EQ(bot->GetStats().lobbyLatencies.size(), static_cast<std::size_t>(Games));
    }
}

TEST(LobbyBotTest, ListingBotHostsWhenNothingIsListed) {
    Lobby lobby;
    BotTable table(lobby);
    const LobbyBot& bot = table.Add(0, {.role = LobbyBot::Role::List, .roomName = "Alone"});
    // 50 rounds are one simulated second (50 * 0.02), ample for a list request and a host request
    // of one frame each.
    ASSERT_TRUE(table.RunUntil([&] { return lobby.maker->_rooms.size() == 1; }, 50));
    // Only the first five characters are compared, the length of "Alone", so anything the room
    // name carries after the requested text does not matter.
    EXPECT_EQ(lobby.maker->_rooms[0]->roomName.substr(0, 5), "Alone");
    EXPECT_TRUE(lobby.maker->_rooms[0]->HasMember(&lobby.ServerRoomPlayer(0)));
    // The list came back empty (no room at all), which is what made it host.
    EXPECT_TRUE(bot.GetStats().refusals.empty());
    ASSERT_EQ(bot.GetStats().lobbyLatencies.size(), 2u) << "the list and the host request";
    // The tolerance absorbs the rounding error that builds up as Frame is added to the clock again
    // and again.
    for (double latency : bot.GetStats().lobbyLatencies) EXPECT_NEAR(latency, Frame, 1e-9);
}

TEST(LobbyBotTest, ListingBotJoinsAListedRoomAndTakesAFreeColour) {
    Lobby lobby;
    // Client 1 has no bot; the test hosts and picks the colour for it. This happens before the
    // bot's first update, so the room is there to be listed and the bot's wish for Purple clashes
    // from the start.
    lobby.Host(1, "Open");
    lobby.Color(1, RoomPlayerColor::Purple);
    BotTable table(lobby);
    LobbyBot& bot = table.Add(0, {.role = LobbyBot::Role::List, .color = RoomPlayerColor::Purple});
    const std::string id = lobby.ServerRoomPlayer(1).matchId;
    const RoomPtr room = lobby.ServerRoom(id);
    ASSERT_TRUE(room);
    ASSERT_TRUE(table.RunUntil(
        [&] {
            // The size is tested first because roomPlayers[1] exists only once the bot has joined.
            // Size alone would not do, since the wait could then end before the bot has a colour.
            return room->roomPlayers.size() == 2 &&
                   IsPlayableColor(room->roomPlayers[1].roomPlayerColor);
        },
        50));
    EXPECT_EQ(lobby.maker->_rooms.size(), 1u) << "joined rather than hosted";
    EXPECT_EQ(room->roomPlayers[1].roomPlayerColor, RoomPlayerColor::Yellow)
        << "Purple is taken, so the first free colour";
    EXPECT_TRUE(bot.GetStats().refusals.empty());
}

TEST(LobbyBotTest, ListingBotsPlaySeveralGamesInARowAndReportThem) {
    constexpr int Games = 2;
    Lobby lobby;
    BotTable table(lobby);
    std::vector<LobbyBot*> bots;
    for (std::size_t c = 0; c < 2; ++c) {
        // Both bots get the same role and the same colour. They have to sort out for themselves
        // who hosts, and one of them must give up Red, which the check for different colours at
        // the end confirms.
        bots.push_back(&table.Add(c, {.role = LobbyBot::Role::List,
                                      .color = RoomPlayerColor::Red,
                                      .games = Games,
                                      .recordEvents = false}));
    }
    ASSERT_TRUE(table.RunUntil([&] { return table.AllFinished(); }, Games * Lobby::MaxRounds));
    for (LobbyBot* bot : bots) {
        const LobbyBot::Stats& stats = bot->GetStats();
        EXPECT_EQ(stats.gamesFinished, Games);
        EXPECT_EQ(stats.unansweredDrops, 0);
        // Without a sample the loop below would pass without having checked anything.
        ASSERT_FALSE(stats.dropLatencies.empty());
        // The answer is in the round that carries the command, so the next
        // frame sees it: one frame, every time.
        for (double latency : stats.dropLatencies) EXPECT_NEAR(latency, Frame, 1e-9);
        EXPECT_FALSE(stats.lobbyLatencies.empty());
        EXPECT_TRUE(bot->TakeEvents().empty()) << "events are not kept when asked not to";
    }
    EXPECT_EQ(bots[0]->Result(), bots[1]->Result());
    EXPECT_NE(bots[0]->OwnColor(), bots[1]->OwnColor());
    // Each finished room left the registry with its game.
    EXPECT_TRUE(lobby.maker->_rooms.empty());
}

// A client end that counts the packets it delivers: what wakes a bot in
// the load tool besides its own times.
class CountingTransport final : public engine::ClientTransport {
public:
    // The counter is borrowed, not copied, so the test loop can read it while the transport is at
    // work inside the client.
    CountingTransport(std::unique_ptr<engine::ClientTransport> inner, int& arrivals)
        : _inner(std::move(inner)), _arrivals(arrivals) {}
    bool Connect() override { return _inner->Connect(); }
    void Disconnect() override { _inner->Disconnect(); }
    void Poll(std::vector<engine::TransportEvent>& events) override {
        // The vector may already hold events, so the growth is counted and not the size: 2 events
        // before and 5 after add 3. Whatever kind of event the inner transport appends is counted.
        const std::size_t before = events.size();
        _inner->Poll(events);
        _arrivals += static_cast<int>(events.size() - before);
    }
    void Send(std::vector<std::uint8_t> packet) override { _inner->Send(std::move(packet)); }
    void Flush() override { _inner->Flush(); }

private:
    std::unique_ptr<engine::ClientTransport> _inner;
    int& _arrivals;
};

// The load tool updates a bot only when something arrived for it or its
// NextWake has come. Bots updated that way and no other play their games to
// the end as bots updated every frame do, with far fewer updates.
TEST(LobbyBotTest, BotsUpdatedOnlyOnArrivalsAndAtTheirWakeTimesFinishTheirGames) {
    struct Case {
        const char* what;
        LobbyBot::Role first;
        LobbyBot::Role second;
    };
    const Case cases[] = {
        {"paired by identifier", LobbyBot::Role::Host, LobbyBot::Role::Join},
        {"by the room list", LobbyBot::Role::List, LobbyBot::Role::List},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        constexpr int Games = 2;
        Lobby lobby;
        std::array<int, 2> arrivals{};
        // Each client connects again through a counting end.
        for (std::size_t i = 0; i < 2; ++i) {
            engine::NetworkManager& net = lobby.h.clients[i]->net;
            // Stopping and starting the client are done inside that client's world, as the bot
            // updates are.
            engine::World::Scope scope(lobby.h.clients[i]->world);
            net.StopClient();
            // Set between StopClient and StartClient, so the new connection is made through the
            // counting end. The index is captured by value: each factory outlives its loop pass
            // and must keep its own counter.
            net.SetTransports(nullptr, [&lobby, &arrivals, i] {
                return std::make_unique<CountingTransport>(lobby.h.network.MakeClient(),
                                                           arrivals[i]);
            });
            ASSERT_TRUE(net.StartClient());
        }
        // The rounds for reconnecting are spent here, before a bot is built on either world, and
        // so do not count in the comparison of updates with rounds.
        lobby.h.Settle();
        std::vector<std::unique_ptr<LobbyBot>> bots;
        bots.push_back(std::make_unique<LobbyBot>(
            lobby.h.clients[0]->world,
            LobbyBot::Options{.role = c.first, .games = Games, .recordEvents = false}));
        // Points to the bot itself, not to the vector's element, so the callback is not affected
        // when the push_back below makes the vector grow.
        const LobbyBot* host = bots[0].get();
        LobbyBot::Options second{
            .role = c.second, .color = RoomPlayerColor::Red, .games = Games, .recordEvents = false};
        // Only a joining bot is handed the host's room. Two listing bots get no callback and have
        // to meet through the room list.
        if (c.second == LobbyBot::Role::Join)
            second.roomToJoin = [host] { return host->HostedMatchId(); };
        bots.push_back(std::make_unique<LobbyBot>(lobby.h.clients[1]->world, second));

        double now = 0.0;
        // A wake time of 0 makes both bots due at once, and -1 differs from every possible count
        // of arrivals, so each bot is sure of an update in round 0.
        std::array<double, 2> wake{0.0, 0.0};
        std::array<int, 2> seen{-1, -1};
        int updates = 0;
        int rounds = 0;
        const auto finished = [&] { return bots[0]->Finished() && bots[1]->Finished(); };
        for (; rounds < Games * Lobby::MaxRounds && !finished(); ++rounds) {
            for (std::size_t b = 0; b < 2; ++b) {
                // A bot is passed over only when its time has not come and nothing arrived since
                // its last update. Several arrivals in one round still lead to a single update.
                if (now < wake[b] && arrivals[b] == seen[b]) continue;
                engine::World::Scope scope(lobby.h.clients[b]->world);
                bots[b]->Update(now);
                // Asked right after the update, since what the bot waits for next may have changed
                // in it. The arrivals are noted at the same point, so only packets of later rounds
                // wake the bot again.
                wake[b] = bots[b]->NextWake(now);
                seen[b] = arrivals[b];
                ++updates;
            }
            now += Frame;
            // A bot that was passed over gets the new time too, so both hold the same clock while
            // the round delivers.
            for (auto& bot : bots) bot->SetTime(now);
            lobby.h.Round();
        }
        ASSERT_TRUE(finished()) << "stalled: a bot waited for a time it never named";
        EXPECT_EQ(bots[0]->Result(), bots[1]->Result());
        for (const auto& bot : bots) {
            EXPECT_EQ(bot->GetStats().unansweredDrops, 0);
            for (double latency : bot->GetStats().dropLatencies) EXPECT_NEAR(latency, Frame, 1e-9);
        }
        // The counter covers both bots, so updating them in every round would give 2 * rounds. In
        // 1000 rounds that is 2000 updates, and the test demands fewer than 1000.
        EXPECT_LT(updates, rounds) << "two bots, updated in fewer than half the frames";
    }
}

// The server's running game, while it lasts.
TurnManager* RunningGame(Lobby& lobby) {
    for (const auto& [id, object] : lobby.h.Server().Objects().All()) {
        // A finished game may still be among the objects, so it is passed over. The result is null
        // before a game starts and again after it ends.
        if (auto* game = object->GetComponent<TurnManager>(); game && !game->IsFinished())
            return game;
    }
    return nullptr;
}

// A bot with a level plays on its own copy of the board: on each of its
// turns that copy is the server's board, and its balls and the rival's are
// the ones the server still counts.
TEST(LobbyBotTest, ABotWithALevelSeesTheBoardAsTheServerHoldsIt) {
    Lobby lobby;
    BotTable table(lobby);
    LobbyBot::Options hardOptions{.role = LobbyBot::Role::Host, .roomName = "Bots"};
    hardOptions.level = ComputerLevel::Hard;
    // A small budget keeps the game short in wall time; nothing below depends on how well the bot
    // plays.
    hardOptions.searchLimits.budget = std::chrono::milliseconds(2);
    LobbyBot& hard = table.Add(0, hardOptions);
    table.Add(1, {.role = LobbyBot::Role::Join, .color = RoomPlayerColor::Blue});
    int compared = 0;
    // The condition does the checking. It runs before every round, compares the boards when the
    // moment is right and returns false to keep the game going.
    ASSERT_TRUE(table.RunUntil(
        [&] {
            TurnManager* game = RunningGame(lobby);
            // No running game can mean not yet started as well as over, so AllFinished decides
            // whether to stop.
            if (game == nullptr || game->turnPlayers.size() != 2) return table.AllFinished();
            const auto& host = *game->turnPlayers[0];
            const auto& rival = *game->turnPlayers[1];
            // The boards are compared only on the host's turn and while neither side is moving,
            // because in the middle of a move the server may be ahead of what the client has been
            // told.
            const bool resting = host.moveStatus == TurnManager::MoveStatus::Waiting &&
                                 rival.moveStatus == TurnManager::MoveStatus::Waiting;
            if (!resting || game->GetTurnPlayer() != host.gamePlayer.Get()) return false;
            engine::World::Scope scope(lobby.h.clients[0]->world);
            const std::optional<SearchGame> seen = hard.SeenGame();
            // The bot may have no view of the game at this moment. Such rounds are not counted in
            // `compared`.
            if (!seen) return false;
            EXPECT_EQ(seen->board,
                      *SearchBoard::FromGrid(game->gridInfos, game->room->portalPositions));
            std::array<SearchGame::BallSet, 2> unused{};
            for (std::size_t p = 0; p < 2; ++p) {
                const auto& balls = game->turnPlayers[p]->playerBalls;
                for (std::size_t c = 0; c < balls.size(); ++c) {
                    // One bit per ball still to be played: with balls 0 and 2 unmoved and ball 1
                    // moved the set is 1 + 4 = 5. An empty slot leaves its bit clear.
                    if (balls[c] && !balls[c]->isMoved)
                        unused[p] = static_cast<SearchGame::BallSet>(unused[p] | (1u << c));
                }
            }
            EXPECT_EQ(seen->available, unused);
            ++compared;
            return false;
        },
        Lobby::MaxRounds * 2));
    // Guards against a pass in which the conditions above never let a comparison happen.
    EXPECT_GT(compared, 5);
    ASSERT_EQ(hard.Result().size(), 2u);
}

// The nearest rank is one of the samples, never a value between two. For the sorted samples 1 2 3
// 4, q = 0.5 gives rank 0.5 * 4 = 2 and so 2.0, not 2.5; q = 0.99 gives 3.96, rounded up to rank
// 4, so 4.0. A q of 0 gives the smallest sample, and no samples give 0.0.
TEST(LobbyBotTest, QuantileIsTheNearestRank) {
    struct Case {
        std::vector<double> samples;
        double q;
        double expected;
    };
    const std::vector<Case> cases = {
        {{}, 0.5, 0.0},
        {{3.0}, 0.99, 3.0},
        {{4.0, 1.0, 3.0, 2.0}, 0.5, 2.0},
        {{4.0, 1.0, 3.0, 2.0}, 0.99, 4.0},
        {{4.0, 1.0, 3.0, 2.0}, 0.0, 1.0},
    };
    // Each case is copied, so Quantile is handed samples that are not const.
    for (Case c : cases) EXPECT_EQ(Quantile(c.samples, c.q), c.expected) << c.q;
}

}  // namespace
}  // namespace ballfall::test
