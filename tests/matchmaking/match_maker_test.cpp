/*
 * Plays games and departures from the clients' requests to the server's state and back to the
 * clients' screens. A game needs a full room, a begin request from its host and then the ready
 * reports of both boards, which is why tests that need a turn let the network settle after Begin.
 * Results are read on both sides: the registry and objects on the server, and the calls, rooms and
 * results each screen recorded. A finished room leaves the registry, so tests that look at it
 * afterwards hold the room pointer from before.
 */
#include "matchmaking/match_maker.h"

#include <gtest/gtest.h>

#include "lobby_fixture.h"

namespace ballfall::test {
namespace {

using Calls = std::vector<std::string>;
using Result = ClientScreen::Result;

// The name is compared by prefix, so "PlayerBall" counts the balls of both colours and the
// PlayerBallSelector too, while "PlayerBall.Red" counts one colour. Objects of another match are
// left out by the GUID.
std::size_t CountObjects(Lobby& lobby, std::string_view prefix, const engine::Guid& match) {
    std::size_t count = 0;
    for (const auto& [id, object] : lobby.h.Server().Objects().All()) {
        if (object->TemplateName().starts_with(prefix) && object->MatchId() == match) ++count;
    }
    return count;
}

// Both clients were told of the same end: the same players with the same
// final scores.
void ExpectConsistentResults(Lobby& lobby) {
    // Calling back() on an empty vector is undefined, so both lists must hold a result before the
    // last ones are compared.
    ASSERT_FALSE(lobby.screens[0].results.empty());
    ASSERT_FALSE(lobby.screens[1].results.empty());
    EXPECT_EQ(lobby.screens[0].results.back(), lobby.screens[1].results.back());
}

TEST(MatchMakerGameTest, AWholeGameStartedThroughTheLobby) {
    Lobby lobby;
    const std::string id = lobby.FullRoom();
    const RoomPtr room = lobby.ServerRoom(id);
    lobby.Begin(0);

    // The game's objects carry the GUID derived from the room identifier, so the same derivation
    // finds them.
    const engine::Guid match = Utils::ToGuid(id);
    EXPECT_EQ(room->roomStatus, RoomStatus::Playing);
    ASSERT_TRUE(room->turnManager);
    EXPECT_EQ(CountObjects(lobby, "TurnManager", match), 1u);
    EXPECT_EQ(CountObjects(lobby, "PlayerBallSelector", match), 1u);
    EXPECT_EQ(CountObjects(lobby, "PlayerBall.Purple", match), 10u);
    EXPECT_EQ(CountObjects(lobby, "PlayerBall.Red", match), 10u);
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(lobby.screens[c].TakeCalls(), Calls{"TargetBeginGame"}) << c;
        EXPECT_FALSE(lobby.screens[c].lobbyPage->IsShownSelf()) << c;
        EXPECT_TRUE(lobby.screens[c].gamePage->IsShownSelf()) << c;
        // Indexes start at 0, so cell (13, 9) is the far corner of the board and exists only if
        // the board has its full size.
        EXPECT_NE(lobby.screens[c].board->GetGrid(13, 9), nullptr) << c << ": 14 x 10 board";
    }
    // The boards' ready reports start the game.
    lobby.h.Settle();
    EXPECT_EQ(room->turnManager->GetTurnPlayer(), &lobby.ServerGamePlayer(0));

    ASSERT_TRUE(lobby.PlayToTheEnd());
    ExpectConsistentResults(lobby);
    const std::vector<Result>& result = lobby.screens[0].results.back();
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].color, RoomPlayerColor::Purple);
    EXPECT_EQ(result[1].color, RoomPlayerColor::Red);
    // Only the sum has to be positive, since one of the players may end a game without a point.
    EXPECT_GT(result[0].previousScore + result[1].previousScore, 0);
    EXPECT_EQ(room->roomStatus, RoomStatus::Finished);
    lobby.h.Round();
    // The prefix also covers the selector, so a count of 0 shows that it went together with the
    // twenty balls.
    EXPECT_EQ(CountObjects(lobby, "PlayerBall", match), 0u) << "the game's objects are gone";
}

TEST(MatchMakerGameTest, AFinishedRoomLeavesTheRegistryAndTheNextGameStartsClean) {
    Lobby lobby;
    const std::string id = lobby.FullRoom();
    const RoomPtr room = lobby.ServerRoom(id);
    lobby.Begin(0);
    ASSERT_TRUE(lobby.PlayToTheEnd());
    lobby.h.Round();
    // The room must be gone from the lookup as well as from both lists. The round before gives the
    // cleared identifiers time to reach the clients, whose copies are checked below.
    EXPECT_EQ(lobby.ServerRoom(id), nullptr);
    EXPECT_TRUE(lobby.maker->_rooms.empty());
    EXPECT_TRUE(lobby.maker->_matchIds.empty());
    for (std::size_t p = 0; p < 2; ++p) {
        EXPECT_EQ(lobby.ServerRoomPlayer(p).matchId.Get(), "") << p;
        EXPECT_EQ(lobby.LocalRoomPlayer(p).matchId.Get(), "") << p << ": replicated";
        EXPECT_EQ(lobby.ServerGamePlayer(p).score.Get(), 0) << p;
    }
    // A list is empty, and a leave finds no room.
    lobby.Do(1, [](RoomPlayer& p) { p.GetAllRooms(); });
    lobby.h.Round();
    ASSERT_FALSE(lobby.screens[1].lists.empty());
    EXPECT_TRUE(lobby.screens[1].lists.back().empty());

    // Both meet again in a new room, on a new board, from zero.
    const std::string next = lobby.FullRoom();
    EXPECT_NE(next, id);
    const RoomPtr second = lobby.ServerRoom(next);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->grids, room->grids) << "a board of its own";
    for (const GridInfo& cell : second->grids) EXPECT_FALSE(cell.playerIsHere);
    lobby.Begin(0);
    lobby.h.Settle();
    // These are the clients' copies, read after settling, so a score from the first game that was
    // reset only on the server would show up here.
    for (std::size_t p = 0; p < 2; ++p) EXPECT_EQ(lobby.LocalGamePlayer(p).score.Get(), 0) << p;
    ASSERT_TRUE(lobby.PlayToTheEnd());
    ExpectConsistentResults(lobby);
}

TEST(MatchMakerGameTest, JoiningAnotherRoomLeavesTheEarlierOne) {
    Lobby lobby;
    lobby.Host(0);
    const std::string first = lobby.ServerRoomPlayer(0).matchId;
    lobby.Host(1);
    const std::string second = lobby.ServerRoomPlayer(1).matchId;
    // Client 0 sends no leave request before this join. The server itself has to take the player
    // out of the first room, which then has no member and is dropped.
    lobby.Do(0, [&](RoomPlayer& p) { p.Send(&RoomPlayer::CmdJoinRoom, second); });
    lobby.h.Round();
    EXPECT_EQ(lobby.ServerRoom(first), nullptr) << "its only member left it";
    EXPECT_EQ(lobby.maker->_matchIds.size(), 1u);
    EXPECT_EQ(lobby.ServerRoom(second)->roomPlayers.size(), 2u);
}

TEST(MatchMakerGameTest, HostingAnotherRoomLeavesTheEarlierOneAndItsMemberIsToldAndHosts) {
    Lobby lobby;
    lobby.Host(0);
    const std::string first = lobby.ServerRoomPlayer(0).matchId;
    lobby.Join(1, first);
    lobby.h.Round();
    // The join has already delivered room records to this screen. Clearing them means that the
    // record checked below was sent because the host went away.
    lobby.screens[1].rooms.clear();
    lobby.Do(0, [](RoomPlayer& p) {
        // The first string is the identifier and the second the room's name.
        p.Send(&RoomPlayer::CmdHostRoom, std::string("NEW01"), std::string("x"));
    });
    lobby.h.Round();
    const RoomPtr earlier = lobby.ServerRoom(first);
    ASSERT_NE(earlier, nullptr);
    ASSERT_EQ(earlier->roomPlayers.size(), 1u);
    // The earlier room survives because a member remains, and that member takes over as host.
    EXPECT_EQ(earlier->roomHost.Get(), &lobby.ServerRoomPlayer(1));
    ASSERT_FALSE(lobby.screens[1].rooms.empty());
    EXPECT_EQ(lobby.screens[1].rooms.back().roomPlayers.size(), 1u);
}

// ---- departures ---------------------------------------------------------------

TEST(MatchMakerDepartureTest, ALostConnectionInTheLobbyMakesTheOtherMemberHost) {
    Lobby lobby;
    const std::string id = lobby.FullRoom();
    lobby.h.network.Vanish(1);  // the host's connection
    lobby.h.Settle();
    const Room& seen = lobby.screens[1].rooms.back();
    ASSERT_EQ(seen.roomPlayers.size(), 1u);
    // The host reference in a client's copy leads to that client's own room player object, so it
    // is compared with the local player here and with the server's player below.
    EXPECT_EQ(seen.roomHost.Get(), &lobby.LocalRoomPlayer(1));
    // Empty is the value of a room that still has one member, so it must not be read as a room
    // without members.
    EXPECT_EQ(seen.roomAvailability, RoomAvailability::Empty);
    EXPECT_EQ(lobby.ServerRoom(id)->roomHost.Get(), &lobby.ServerRoomPlayer(1));
}

TEST(MatchMakerDepartureTest, TheLastMemberLeavingDropsTheRoomSoItsIdentifierCanBeHostedAgain) {
    Lobby lobby;
    // The command is sent with a fixed identifier so that the second client can ask for exactly
    // the same one after the room is dropped.
    lobby.Do(0, [](RoomPlayer& p) {
        p.Send(&RoomPlayer::CmdHostRoom, std::string("AAAAA"), std::string("x"));
    });
    lobby.Leave(0);
    EXPECT_TRUE(lobby.maker->_rooms.empty());
    EXPECT_TRUE(lobby.maker->_matchIds.empty());
    lobby.Do(1, [](RoomPlayer& p) {
        p.Send(&RoomPlayer::CmdHostRoom, std::string("AAAAA"), std::string("x"));
    });
    EXPECT_NE(lobby.ServerRoom("AAAAA"), nullptr);
}

TEST(MatchMakerDepartureTest, AGoneMemberWhoseJoinElsewhereWasRefusedLeavesItsRoomToo) {
    Lobby lobby;
    const std::string id = lobby.FullRoom();
    lobby.Join(1, "NOPE0");  // refused; its identifier now names no room
    // Client 1 is still listed in the room, but its own identifier no longer leads there. A
    // departure that looked only at that identifier would leave a dead member behind and the room
    // full.
    lobby.h.network.Vanish(2);
    lobby.h.Settle();
    ASSERT_EQ(lobby.ServerRoom(id)->roomPlayers.size(), 1u);
    EXPECT_EQ(lobby.ServerRoom(id)->roomAvailability, RoomAvailability::Empty);
    lobby.Begin(0);
    lobby.h.Round();
    // With one member left the room is no longer full, so the host's begin request is refused.
    EXPECT_TRUE(lobby.ClientLogged(0, "MatchMaker_RoomIsNotReady"));
}

TEST(MatchMakerDepartureTest, BeginGameRefusesARoomWithAMemberWhoseObjectIsGone) {
    Lobby lobby;
    lobby.Host(0);
    const std::string id = lobby.ServerRoomPlayer(0).matchId;
    lobby.Color(0, RoomPlayerColor::Purple);
    const RoomPtr room = lobby.ServerRoom(id);
    engine::NetRef<RoomPlayer> ghost;
    {
        engine::World::Scope scope(lobby.h.server->world);
        auto object = lobby.h.server->net.SpawnFromTemplate(PlayerTemplateName);
        ghost = object->GetComponent<RoomPlayer>();
        // Destroying the object while the reference is kept leaves a reference to a player that no
        // longer exists.
        lobby.h.server->net.Destroy(*object);
    }
    lobby.h.Round();
    // A member recorded for an object that is gone (its departure cannot
    // have cleaned up after it here).
    room->roomPlayers.push_back(Room::Players{ghost, RoomPlayerColor::Red});
    // Adding to the list directly does not change the availability, so it is set by hand. Without
    // it the refusal could come from a room that is not full and would say nothing about the
    // missing player.
    room->roomAvailability = RoomAvailability::Full;
    ASSERT_EQ(room->roomAvailability, RoomAvailability::Full);
    lobby.screens[0].TakeCalls();
    lobby.Begin(0);
    lobby.h.Round();
    EXPECT_EQ(lobby.screens[0].TakeCalls(), Calls{"CatchError"});
    EXPECT_TRUE(lobby.ClientLogged(0, "MatchMaker_RoomIsNotReady"));
    EXPECT_EQ(room->roomStatus, RoomStatus::Waiting);
    // The refusal must come before any game state is created: the room still waits and has no turn
    // manager.
    EXPECT_FALSE(room->turnManager);
}

// Found by the game fuzzer: a new game began with the leaver's old score, no
// longer the sum of its balls'.
TEST(MatchMakerDepartureTest, ALeaverCarriesNoScoreIntoItsNextGame) {
    Lobby lobby;
    lobby.FullRoom();
    lobby.Begin(0);
    lobby.h.Settle();
    const std::int32_t column = lobby.AvailableColumn(0);
    ASSERT_GE(column, 0);
    {
        engine::World::Scope scope(lobby.h.clients[0]->world);
        // The move and the drop are made on the client's own player with its world current, so
        // they reach the server the way a real player's input does.
        lobby.LocalGamePlayer(0).MoveSelector(0, column);
        lobby.LocalGamePlayer(0).FallBall();
    }
    for (int i = 0; i < 200; ++i) lobby.h.Round();
    // The rounds before give the ball time to fall and score. A score above 0 is needed here, or
    // the 0 expected after the leave would prove nothing.
    ASSERT_GT(lobby.ServerGamePlayer(0).score.Get(), 0);
    lobby.Leave(0);
    lobby.h.Settle();
    EXPECT_EQ(lobby.ServerGamePlayer(0).score.Get(), 0);
}

// Leave is a request sent over a connection that stays open; LostConnection drops the connection
// without any request.
enum class Departure { Leave, LostConnection };
// ReadyHandshake is the time after Begin when a ready report is still missing and nobody has the
// turn; Play is after the first ball was dropped.
enum class Moment { ReadyHandshake, Play };

struct DepartureCase {
    const char* what;
    Departure departure;
    Moment moment;
};

class MatchMakerGameDepartureTest : public ::testing::TestWithParam<DepartureCase> {};

// However and whenever the other player goes, the one who stays gets a single result that lists
// only itself with TurnManager::LeftGameScore, and the room is finished and taken out of the
// registry.
TEST_P(MatchMakerGameDepartureTest, TheRemainingPlayerWinsWith1500) {
    const DepartureCase& param = GetParam();
    Lobby lobby;
    const std::string id = lobby.FullRoom();
    const RoomPtr room = lobby.ServerRoom(id);
    if (param.moment == Moment::ReadyHandshake) {
        // The second client never reports ready.
        engine::World::Scope scope(lobby.h.clients[1]->world);
        // The view is found through the current world, so this replaces only client 1's handler.
        // With nothing done at the start of the game, its ready report is never sent and the
        // server keeps waiting.
        LobbyView::Current()->beginGame = [](const Room&) {};
    }
    lobby.Begin(0);
    lobby.h.Settle();
    if (param.moment == Moment::Play) {
        // A turn player exists only after both ready reports, so this confirms that the case
        // really is in play before a ball is dropped.
        ASSERT_NE(room->turnManager->GetTurnPlayer(), nullptr);
        const std::int32_t column = lobby.AvailableColumn(0);
        ASSERT_GE(column, 0);
        {
            engine::World::Scope scope(lobby.h.clients[0]->world);
            lobby.LocalGamePlayer(0).MoveSelector(0, column);
            lobby.LocalGamePlayer(0).FallBall();
        }
        lobby.h.Settle();
    } else {
        ASSERT_EQ(room->turnManager->GetTurnPlayer(), nullptr) << "still waiting for ready";
    }
    // Calls made by the start and the first move are taken out here, so the list read after the
    // departure holds only what the departure caused.
    lobby.screens[0].TakeCalls();

    if (param.departure == Departure::Leave) {
        lobby.Leave(1);
    } else {
        // Connection 2 belongs to client 1.
        lobby.h.network.Vanish(2);
    }
    lobby.h.Settle();
    // Exactly one result is expected: a departure must not end the game twice.
    ASSERT_EQ(lobby.screens[0].results.size(), 1u) << param.what;
    const std::vector<Result>& result = lobby.screens[0].results.back();
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].color, RoomPlayerColor::Purple);
    EXPECT_EQ(result[0].previousScore, TurnManager::LeftGameScore);
    EXPECT_EQ(room->roomStatus, RoomStatus::Finished);
    // The finished room has left the registry: the winner is in no room.
    EXPECT_EQ(lobby.ServerRoom(id), nullptr);
    // The room is reached through the pointer taken at the start, since the lookup by identifier
    // no longer finds it.
    EXPECT_TRUE(room->roomPlayers.empty());
    EXPECT_EQ(lobby.ServerRoomPlayer(0).matchId.Get(), "");
    const Calls calls = lobby.screens[0].TakeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "NotifyToRoomChange"), 0) << "a playing room";
    if (param.departure == Departure::Leave) {
        // The leave notice reaches both clients, so receiving it is not enough to leave the page.
        // The leftRoom counters show who acted on it: 0 for the winner and 1 for the leaver.
        EXPECT_EQ(calls, Calls{"RpcLeftRoom"}) << "it still saw the leaver";
        EXPECT_EQ(lobby.screens[0].leftRoom, 0) << "only the leaver's own client leaves";
        EXPECT_EQ(lobby.screens[1].leftRoom, 1);
        EXPECT_EQ(lobby.ServerRoomPlayer(1).matchId.Get(), "");
        EXPECT_EQ(lobby.h.ServerPlayer(1).MatchId(), Utils::ToGuid(""));
    }
}

// The last argument uses the case's text as the test name, so each text must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchMakerGameDepartureTest,
    ::testing::Values(DepartureCase{"leave_at_ready", Departure::Leave, Moment::ReadyHandshake},
                      DepartureCase{"lost_at_ready", Departure::LostConnection,
                                    Moment::ReadyHandshake},
                      DepartureCase{"leave_in_play", Departure::Leave, Moment::Play},
                      DepartureCase{"lost_in_play", Departure::LostConnection, Moment::Play}),
    [](const testing::TestParamInfo<DepartureCase>& p) { return std::string(p.param.what); });

TEST(MatchMakerDepartureTest, AServerShutdownRunsEveryDepartureAndEndsTheRunningGame) {
    Lobby lobby;
    const std::string id = lobby.FullRoom();
    const RoomPtr room = lobby.ServerRoom(id);
    lobby.Begin(0);
    lobby.h.Settle();
    ASSERT_NE(room->turnManager->GetTurnPlayer(), nullptr);
    // Stopping the server gives up its objects. This shared pointer keeps the match maker alive so
    // that its lists can still be read afterwards, which the plain pointer in the lobby could not
    // ensure.
    const std::shared_ptr<engine::NetworkObject> keep = lobby.maker->Object().shared_from_this();
    {
        engine::World::Scope scope(lobby.h.server->world);
        lobby.h.server->net.StopServer();
    }
    const MatchMaker& maker = *keep->GetComponent<MatchMaker>();
    EXPECT_TRUE(maker._rooms.empty());
    EXPECT_TRUE(maker._matchIds.empty());
    // The running game has to be ended by the shutdown as well, not just dropped from the registry
    // with its status left at Playing.
    EXPECT_EQ(room->roomStatus, RoomStatus::Finished);
    EXPECT_TRUE(room->roomPlayers.empty());
    // The order in which players and rooms go during a shutdown must not make a departure handler
    // log an error.
    for (const engine::LogRecord& record : lobby.h.server->world.LogRecords()) {
        EXPECT_NE(record.level, engine::LogLevel::Error) << record.message;
    }
}

TEST(MatchMakerSingletonTest, ASecondMatchMakerDestroysItself) {
    Lobby lobby;
    engine::World::Scope scope(lobby.h.server->world);
    MatchMaker* second = SpawnMatchMaker(lobby.h.server->net);
    ASSERT_NE(second, nullptr);
    // The spawn still returns an object, but the singleton stays with the first match maker. The
    // second is counted only after a round, when its destruction has taken effect.
    EXPECT_EQ(MatchMaker::Singleton(), lobby.maker);
    lobby.h.Round();
    std::size_t makers = 0;
    for (const auto& [id, object] : lobby.h.Server().Objects().All()) {
        // Match makers are found by component and not by template name, so one is counted whatever
        // its object is called.
        if (object->GetComponent<MatchMaker>() != nullptr) ++makers;
    }
    EXPECT_EQ(makers, 1u);
}

}  // namespace
}  // namespace ballfall::test
