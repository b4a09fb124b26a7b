// Requests about a room act for its members only, and only the host begins
// its game. An outsider here borrows a room's identifier: its own is set to
// the room's on the server (as a refused join once left it), so the checks
// are shown to hold whatever the join handling does.

#include <gtest/gtest.h>

#include "lobby_fixture.h"

namespace ballfall::test {
namespace {

using Calls = std::vector<std::string>;

enum class Requester { Outsider, Guest };
enum class RoomState { Waiting, Playing };

struct BeginCase {
    const char* what;
    Requester requester;
    RoomState state;
};

class MatchMakerBeginTest : public ::testing::TestWithParam<BeginCase> {};

TEST_P(MatchMakerBeginTest, OnlyTheHostBeginsTheRoomsGame) {
    const BeginCase& param = GetParam();
    Lobby lobby(3);
    const std::string id = lobby.FullRoom();
    const RoomPtr room = lobby.ServerRoom(id);
    if (param.state == RoomState::Playing) {
        lobby.Begin(0);
        lobby.h.Settle();
        ASSERT_EQ(room->roomStatus, RoomStatus::Playing);
    }
    TurnManager* const running = room->turnManager.Get();
    const std::size_t requester = param.requester == Requester::Outsider ? 2 : 1;
    if (param.requester == Requester::Outsider) {
        lobby.Join(2, id);  // refused: the room is full
        lobby.ServerRoomPlayer(2).matchId = id;
    }
    for (auto& screen : lobby.screens) screen.TakeCalls();

    lobby.Begin(requester);
    lobby.h.Settle();

    EXPECT_EQ(lobby.screens[requester].TakeCalls(), Calls{"CatchError"}) << param.what;
    EXPECT_TRUE(lobby.ClientLogged(requester, "MatchMaker_RoomIsNotReady")) << param.what;
    for (std::size_t c = 0; c < 2; ++c) {
        if (c == requester) continue;
        EXPECT_EQ(lobby.screens[c].TakeCalls(), Calls{}) << param.what << c;
    }
    // Refused before any test of the room's state: a running game's
    // "already started" would tell an outsider what the room is doing.
    EXPECT_FALSE(lobby.ClientLogged(requester, "MatchMaker_GameAlreadyStarted")) << param.what;
    EXPECT_EQ(room->turnManager.Get(), running) << param.what << ": no second game";
    if (param.state == RoomState::Playing) return;
    EXPECT_EQ(room->roomStatus, RoomStatus::Waiting) << param.what;
    EXPECT_EQ(lobby.ServerGamePlayer(0).turnManager, nullptr) << param.what;

    // The host still can.
    lobby.Begin(0);
    EXPECT_EQ(room->roomStatus, RoomStatus::Playing) << param.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchMakerBeginTest,
    ::testing::Values(BeginCase{"outsider, waiting room", Requester::Outsider, RoomState::Waiting},
                      BeginCase{"outsider, running game", Requester::Outsider, RoomState::Playing},
                      BeginCase{"guest, waiting room", Requester::Guest, RoomState::Waiting},
                      BeginCase{"guest, running game", Requester::Guest, RoomState::Playing}));

struct OutsiderCase {
    const char* what;
    void (*request)(Lobby& lobby);
    Calls answer;  // what the outsider receives
};

class MatchMakerOutsiderTest : public ::testing::TestWithParam<OutsiderCase> {};

TEST_P(MatchMakerOutsiderTest, AnOutsidersRequestTellsTheMembersNothing) {
    const OutsiderCase& param = GetParam();
    Lobby lobby(3);
    const std::string id = lobby.FullRoom();
    const RoomPtr room = lobby.ServerRoom(id);
    const std::vector<Room::Players> members = room->roomPlayers;
    lobby.ServerRoomPlayer(2).matchId = id;
    for (auto& screen : lobby.screens) screen.TakeCalls();

    for (int i = 0; i < 5; ++i) param.request(lobby);
    lobby.h.Settle();

    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(lobby.screens[c].TakeCalls(), Calls{}) << param.what << ": member " << c;
    }
    Calls expected;
    for (int i = 0; i < 5; ++i)
        expected.insert(expected.end(), param.answer.begin(), param.answer.end());
    EXPECT_EQ(lobby.screens[2].TakeCalls(), expected) << param.what;
    EXPECT_TRUE(lobby.screens[2].rooms.empty()) << param.what << ": no room record reached it";
    ASSERT_EQ(room->roomPlayers.size(), members.size());
    for (std::size_t m = 0; m < members.size(); ++m) {
        EXPECT_EQ(room->roomPlayers[m].roomPlayerColor, members[m].roomPlayerColor) << m;
    }
    EXPECT_EQ(room->roomHost.Get(), &lobby.ServerRoomPlayer(0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchMakerOutsiderTest,
    ::testing::Values(OutsiderCase{"colour", [](Lobby& l) { l.Color(2, RoomPlayerColor::Blue); },
                                   Calls{"CatchError"}},
                      // Leaving only clears the outsider's own identifier (once; after that
                      // it names no room).
                      OutsiderCase{"leave",
                                   [](Lobby& l) {
                                       l.Leave(2);
                                       l.ServerRoomPlayer(2).matchId =
                                           l.ServerRoomPlayer(0).matchId.Get();
                                   },
                                   Calls{"RpcLeftRoom"}}));

TEST(MatchMakerOutsiderTest, AColourRequestForARoomNotJoinedIsRefusedAsNoRoom) {
    Lobby lobby(3);
    const std::string id = lobby.FullRoom();
    lobby.ServerRoomPlayer(2).matchId = id;
    const RoomPlayerColor before = lobby.ServerGamePlayer(2).color;
    lobby.Color(2, RoomPlayerColor::Blue);
    lobby.h.Round();
    EXPECT_TRUE(lobby.ClientLogged(2, "MatchMaker_RoomNotFound"));
    EXPECT_EQ(lobby.ServerGamePlayer(2).color.Get(), before);
}

}  // namespace
}  // namespace ballfall::test
