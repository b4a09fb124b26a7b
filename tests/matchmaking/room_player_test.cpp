/*
 * Drives the lobby's remote calls from client request to server answer and checks who hears what.
 * A Lobby runs a server and its clients together; each client's screen records the names of the
 * calls it receives and the rooms they carry, and a test performs an action, runs a round and then
 * takes those records. The refusal tests also compare the requester's state and the registry
 * before and after, because a refused request must change neither. The last tests pin which side
 * may run each call, and the signatures and ids by which calls are named on the wire.
 */
#include "matchmaking/room_player.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "lobby_fixture.h"
#include "matchmaking/match_maker.h"

namespace ballfall::test {
namespace {

using Calls = std::vector<std::string>;

// One lobby action and what each client receives from it, in order.
struct SequenceStep {
    const char* what;
    std::function<void(Lobby&)> action;
    // The calls expected on client 0, then on client 1; an empty list asserts that the client
    // hears nothing.
    Calls first;
    Calls second;
};

// The steps form one continuous story in a single lobby, so each depends on the state the earlier
// ones left. In the colour step only client 1 chooses, which is why the host's attempt to begin is
// refused in the refusal step.
TEST(RoomPlayerSequenceTest, EachLobbyActionReachesTheRightClientsInOrder) {
    Lobby lobby;
    // Filled in when the host step runs and read by the join step, so both lambdas capture it by
    // reference and the host step must come first.
    std::string id;
    const std::vector<SequenceStep> steps = {
        {"host",
         [&](Lobby& l) {
             l.Host(0);
             // The server generates the identifier, so it is read from the server's player after
             // hosting.
             id = l.ServerRoomPlayer(0).matchId;
         },
         {"TargetHostRoom"},
         {}},
        {"join",
         [&](Lobby& l) { l.Join(1, id); },
         {"NotifyToRoomChange"},
         {"NotifyToRoomChange", "TargetJoinRoom"}},
        {"colour",
         [](Lobby& l) { l.Color(1, RoomPlayerColor::Red); },
         {"NotifyToRoomChange"},
         {"NotifyToRoomChange", "TargetSelectColor"}},
        {"list",
         [](Lobby& l) { l.Do(0, [](RoomPlayer& p) { p.GetAllRooms(); }); },
         {"TargetGetAllRooms"},
         {}},
        {"refusal", [](Lobby& l) { l.Begin(0); }, {"CatchError"}, {}},
        {"leave",
         [](Lobby& l) { l.Leave(0); },
         {"RpcLeftRoom"},
         {"NotifyToRoomChange", "RpcLeftRoom"}},
    };
    for (const SequenceStep& step : steps) {
        step.action(lobby);
        lobby.h.Round();
        // TakeCalls also empties the record, so each comparison sees just the calls of its own
        // step.
        EXPECT_EQ(lobby.screens[0].TakeCalls(), step.first) << step.what;
        EXPECT_EQ(lobby.screens[1].TakeCalls(), step.second) << step.what;
    }
    // The call name alone does not tell why the begin was refused; the logged code does.
    EXPECT_TRUE(lobby.ClientLogged(0, "MatchMaker_SomePlayerNotSelectColor"));
}

// The identifier has to agree in four places: the server's player, the client's own player, the
// room's displayed name and the match that the player object is seen in. With the name Fun and an
// identifier AB12C, the room would be called Fun:#AB12C.
TEST(RoomPlayerSequenceTest, HostAndJoinAnswersCarryTheRoomAndSetTheLocalIdentifier) {
    Lobby lobby;
    lobby.Host(0, "Fun");
    const std::string id = lobby.ServerRoomPlayer(0).matchId;
    ASSERT_EQ(id.size(), 5u);
    EXPECT_EQ(lobby.LocalRoomPlayer(0).matchId.Get(), id);
    ASSERT_EQ(lobby.screens[0].rooms.size(), 1u);
    EXPECT_EQ(lobby.screens[0].rooms[0].roomName, "Fun:#" + id);
    EXPECT_EQ(lobby.screens[0].rooms[0].grids.size(), 140u);
    EXPECT_EQ(lobby.h.ServerPlayer(0).MatchId(), Utils::ToGuid(id));

    lobby.Join(1, id);
    // The host's copy of the change and the joiner's answer are read from the screens below, so a
    // round is run to deliver them.
    lobby.h.Round();
    const Room& joined = lobby.screens[1].rooms.back();
    EXPECT_EQ(joined.roomPlayers.size(), 2u);
    EXPECT_EQ(joined.roomAvailability, RoomAvailability::Full);
    EXPECT_EQ(lobby.screens[0].rooms.back().roomPlayers.size(), 2u) << "the host sees the joiner";
    EXPECT_EQ(lobby.LocalRoomPlayer(1).matchId.Get(), id);
    EXPECT_EQ(lobby.h.ServerPlayer(1).MatchId(), Utils::ToGuid(id));
}

// Members get the board once, with their host or join answer; a change of
// members or colours comes without it.
TEST(RoomPlayerSequenceTest, OnlyTheHostAndJoinAnswersCarryTheBoard) {
    Lobby lobby;
    lobby.Host(0);
    const std::string id = lobby.ServerRoomPlayer(0).matchId;
    // Copied before anyone joins, so that the end of the test can tell whether sending records
    // without a board altered the room itself.
    const GridList board = lobby.ServerRoom(id)->grids;
    const std::vector<Vec2> portals = lobby.ServerRoom(id)->portalPositions;
    lobby.Join(1, id);
    lobby.Color(0, RoomPlayerColor::Purple);
    lobby.Color(1, RoomPlayerColor::Red);
    lobby.h.Round();
    // The calls that carry a room. Others are filtered out, so that the k-th remaining name
    // belongs to the k-th recorded room.
    const std::set<std::string> roomCalls = {"TargetHostRoom", "TargetJoinRoom",
                                             "TargetSelectColor", "NotifyToRoomChange"};
    for (std::size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        std::vector<std::string> calls;
        for (const std::string& call : lobby.screens[c].TakeCalls())
            if (roomCalls.contains(call)) calls.push_back(call);
        const std::vector<Room>& rooms = lobby.screens[c].rooms;
        // The pairing by index below relies on equal lengths.
        ASSERT_EQ(calls.size(), rooms.size());
        for (std::size_t k = 0; k < calls.size(); ++k) {
            const bool whole = calls[k] == "TargetHostRoom" || calls[k] == "TargetJoinRoom";
            // Joining gives client 1 a NotifyToRoomChange and then a TargetJoinRoom, so its first
            // two records have 0 and 140 cells.
            EXPECT_EQ(rooms[k].grids.size(), whole ? 140u : 0u) << calls[k];
            EXPECT_EQ(rooms[k].portalPositions.empty(), !whole) << calls[k];
            // The dimensions are sent even when the board is left out.
            EXPECT_EQ(rooms[k].width, 10) << calls[k];
            EXPECT_EQ(rooms[k].height, 14) << calls[k];
        }
    }
    EXPECT_EQ(lobby.ServerRoom(id)->grids.size(), 140u) << "the room keeps its board";
    EXPECT_TRUE(lobby.ServerRoom(id)->grids == board) << "the same cells, in order";
    EXPECT_TRUE(lobby.ServerRoom(id)->portalPositions == portals);
}

// The first answer sets the client's local identifier, and while it is set a second HostRoom does
// not reach the server. The silence is therefore the client's doing: a refusal by the server would
// show up as CatchError.
TEST(RoomPlayerSequenceTest, HostRoomSendsNothingWhileTheLocalIdentifierIsSet) {
    Lobby lobby;
    lobby.Host(0);
    lobby.h.Round();
    // Discards the answer to the first Host, so that whatever is found later comes from the
    // second.
    lobby.screens[0].TakeCalls();
    lobby.Host(0);
    lobby.h.Round();
    EXPECT_TRUE(lobby.screens[0].TakeCalls().empty());
    EXPECT_EQ(lobby.maker->_rooms.size(), 1u);
}

// ---- refusals -----------------------------------------------------------------

struct Refusal {
    const char* what;
    // Runs before the state is recorded, so whatever it changes counts as the starting point.
    std::function<void(Lobby&)> setUp;
    std::function<void(Lobby&)> request;  // by client 1
    // Text looked for in client 1's log. For an unknown room it includes the identifier asked for,
    // as in MatchMaker_RoomNotFound ZZ9ZZ.
    std::string code;
    // A departure puts the player object in the match of no room whatever
    // the answer; a player in no room is seen there already.
    bool sameMatch = true;
};

// Sends the command directly instead of going through the client's HostRoom, which lets a test
// choose the identifier and host again from a client that is already in a room.
void HostAs(Lobby& l, std::size_t c, const std::string& id, const std::string& name = "Room") {
    l.Do(c, [&](RoomPlayer& p) { p.Send(&RoomPlayer::CmdHostRoom, id, name); });
}

// What a refusal must leave as it was on the requester: its identifier (on
// the server and on its client), the match its player object is seen in,
// and the rooms it is a member of.
struct RequesterState {
    std::string serverId;
    std::string clientId;
    engine::Guid match;
    std::vector<std::string> memberOf;
    // Compares all four fields, so a field added here is covered by the refusal tests without
    // further work.
    bool operator==(const RequesterState&) const = default;
};

RequesterState StateOf(Lobby& l, std::size_t c) {
    RequesterState state{l.ServerRoomPlayer(c).matchId.Get(),
                         l.LocalRoomPlayer(c).matchId.Get(),
                         l.h.ServerPlayer(c).MatchId(),
                         {}};
    // Membership is read from the registry's rooms and not from the player's identifier, so a
    // player left behind in a room is noticed even when its identifier was reset.
    for (const RoomPtr& room : l.maker->_rooms) {
        if (room->HasMember(&l.ServerRoomPlayer(c))) state.memberOf.push_back(room->matchId);
    }
    return state;
}

// Client 1 makes every request, while clients 0 and 2 fill rooms and games that it is not a member
// of. Several cases put client 1 in a room of its own first, because a refused move must not cost
// it the room it already has.
TEST(RoomPlayerRefusalTest, EveryRefusalReachesTheRequesterAsItsCode) {
    const auto nothing = [](Lobby&) {};
    const auto hostedByFirst = [](Lobby& l) { HostAs(l, 0, "AAAAA"); };
    const std::vector<Refusal> cases = {
        {"duplicate host", hostedByFirst, [](Lobby& l) { HostAs(l, 1, "AAAAA"); },
         "MatchMaker_DuplicatedMatchId"},
        {"empty identifier", nothing, [](Lobby& l) { HostAs(l, 1, ""); },
         "MatchMaker_RoomCreateProblem"},
        {"white-space identifier", nothing, [](Lobby& l) { HostAs(l, 1, " \t "); },
         "MatchMaker_RoomCreateProblem"},
        {"duplicate host from a room of its own",
         [](Lobby& l) {
             // Two separate rooms: client 1 then asks for the identifier that client 0 holds and
             // must stay in CCCCC.
             HostAs(l, 0, "AAAAA");
             HostAs(l, 1, "CCCCC");
         },
         [](Lobby& l) { HostAs(l, 1, "AAAAA"); }, "MatchMaker_DuplicatedMatchId"},
        {"name too long", nothing, [](Lobby& l) { HostAs(l, 1, "CCCCC", std::string(33, 'n')); },
         "MatchMaker_RoomCreateProblem"},
        {"name too long in characters", nothing,
         [](Lobby& l) {
             // 33 characters, each two bytes in UTF-8, make a name of 66 bytes.
             std::string name;
             for (int k = 0; k < 33; ++k) name += "\u00e9";
             HostAs(l, 1, "CCCCC", name);
         },
         "MatchMaker_RoomCreateProblem"},
        {"identifier too long", nothing, [](Lobby& l) { HostAs(l, 1, std::string(33, 'C')); },
         "MatchMaker_RoomCreateProblem"},
        {"join with an identifier too long", [](Lobby& l) { HostAs(l, 1, "CCCCC"); },
         [](Lobby& l) { l.Join(1, std::string(60000, 'Z')); }, "MatchMaker_RoomNotFound"},
        {"join unknown", nothing, [](Lobby& l) { l.Join(1, "ZZ9ZZ"); },
         "MatchMaker_RoomNotFound ZZ9ZZ"},
        {"join unknown from a room of its own", [](Lobby& l) { HostAs(l, 1, "CCCCC"); },
         [](Lobby& l) { l.Join(1, "ZZ9ZZ"); }, "MatchMaker_RoomNotFound ZZ9ZZ"},
        {"join own room", [](Lobby& l) { HostAs(l, 1, "BBBBB"); },
         [](Lobby& l) { l.Join(1, "BBBBB"); }, "MatchMaker_PlayerAlreadyExistInRoom"},
        {"join full room",
         [](Lobby& l) {
             // Two members fill a room, so client 1 is the third to ask.
             HostAs(l, 0, "AAAAA");
             l.Join(2, "AAAAA");
         },
         [](Lobby& l) { l.Join(1, "AAAAA"); }, "MatchMaker_RoomIsFull"},
        {"join a running game",
         [](Lobby& l) {
             // A game begins only with two members who have both chosen a colour, so all of these
             // steps are needed. Both places are then taken, and the join is refused as full.
             HostAs(l, 0, "AAAAA");
             l.Join(2, "AAAAA");
             l.Color(0, RoomPlayerColor::Purple);
             l.Color(2, RoomPlayerColor::Red);
             l.Begin(0);
         },
         [](Lobby& l) { l.Join(1, "AAAAA"); }, "MatchMaker_RoomIsFull"},
        {"colour in no room", nothing, [](Lobby& l) { l.Color(1, RoomPlayerColor::Red); },
         "MatchMaker_RoomNotFound"},
        {"leave in no room", nothing, [](Lobby& l) { l.Leave(1); }, "MatchMaker_RoomNotFound",
         false},
        {"begin in no room", nothing, [](Lobby& l) { l.Begin(1); }, "MatchMaker_RoomNotFound"},
        {"begin alone",
         [](Lobby& l) {
             // The colour is chosen so that the missing second member is what stops the game.
             HostAs(l, 1, "BBBBB");
             l.Color(1, RoomPlayerColor::Red);
         },
         [](Lobby& l) { l.Begin(1); }, "MatchMaker_RoomIsNotReady"},
        {"begin without colours",
         [](Lobby& l) {
             // The room is full but client 0 has no colour, which gets past the check for a second
             // member and reaches the one for colours.
             HostAs(l, 1, "BBBBB");
             l.Join(0, "BBBBB");
             l.Color(1, RoomPlayerColor::Red);
         },
         [](Lobby& l) { l.Begin(1); }, "MatchMaker_SomePlayerNotSelectColor"},
        {"begin twice",
         [](Lobby& l) {
             // Everything is ready, so the first Begin succeeds and the second meets a game that
             // is already running.
             HostAs(l, 1, "BBBBB");
             l.Join(0, "BBBBB");
             l.Color(1, RoomPlayerColor::Red);
             l.Color(0, RoomPlayerColor::Blue);
             l.Begin(1);
         },
         [](Lobby& l) { l.Begin(1); }, "MatchMaker_GameAlreadyStarted"},
    };
    for (const Refusal& refusal : cases) {
        // A new lobby for each case, so no room or identifier carries over from the case before.
        Lobby lobby(3);
        refusal.setUp(lobby);
        // Delivers the answers to the set-up before the state is recorded; otherwise they would
        // arrive later and look like effects of the refusal.
        lobby.h.Round();
        const std::size_t roomCount = lobby.maker->_rooms.size();
        const RequesterState before = StateOf(lobby, 1);
        // Clears what the set-up left on the screen, so the checks below see the request's effects
        // alone.
        lobby.screens[1].TakeCalls();
        lobby.screens[1].rooms.clear();
        refusal.request(lobby);
        lobby.h.Round();
        // Exactly one call: a refusal sends no room change alongside it.
        EXPECT_EQ(lobby.screens[1].TakeCalls(), Calls{"CatchError"}) << refusal.what;
        EXPECT_TRUE(lobby.ClientLogged(1, refusal.code)) << refusal.what;
        EXPECT_TRUE(lobby.screens[1].rooms.empty()) << refusal.what << ": no popup change";
        EXPECT_EQ(lobby.maker->_rooms.size(), roomCount) << refusal.what;
        RequesterState after = StateOf(lobby, 1);
        // Takes the match out of the comparison for the departure case, while the identifiers and
        // memberships are still compared.
        if (!refusal.sameMatch) after.match = before.match;
        EXPECT_TRUE(after == before) << refusal.what << ": the requester changed";
    }
}

TEST(RoomPlayerRefusalTest, ARefusedHostKeepsNothingAndTheNextHostSucceeds) {
    Lobby lobby(3);
    HostAs(lobby, 0, "AAAAA");
    // Through the client's own HostRoom, which sends only while in no room.
    HostAs(lobby, 1, "AAAAA");
    lobby.h.Round();
    // An identifier left set here would make the client's next HostRoom send nothing.
    EXPECT_EQ(lobby.LocalRoomPlayer(1).matchId.Get(), "");
    lobby.screens[1].TakeCalls();
    lobby.Host(1);
    lobby.h.Round();
    EXPECT_EQ(lobby.screens[1].TakeCalls(), Calls{"TargetHostRoom"});
    // The room of client 0 and the one client 1 got at its second attempt; the refused request
    // added none.
    EXPECT_EQ(lobby.maker->_rooms.size(), 2u);
}

TEST(RoomPlayerRefusalTest, ARefusedJoinLeavesTheRunningGameAlone) {
    Lobby lobby(3);
    HostAs(lobby, 0, "AAAAA");
    // Client 2 takes the second place, so client 1 stays outside the game throughout.
    lobby.Join(2, "AAAAA");
    lobby.Color(0, RoomPlayerColor::Purple);
    lobby.Color(2, RoomPlayerColor::Red);
    lobby.Begin(0);
    lobby.Join(1, "AAAAA");
    lobby.h.Round();
    EXPECT_EQ(lobby.ServerRoomPlayer(1).matchId.Get(), "");
    // Every screen is emptied, so any call found afterwards was caused by the colour request.
    for (auto& screen : lobby.screens) screen.TakeCalls();
    // A colour request names no room, so it reaches nobody's room.
    lobby.Color(1, RoomPlayerColor::Blue);
    lobby.h.Round();
    EXPECT_EQ(lobby.screens[1].TakeCalls(), Calls{"CatchError"});
    EXPECT_TRUE(lobby.screens[0].TakeCalls().empty()) << "the running room's host is not told";
    // The recorded rooms were not cleared since the lobby began, so this covers the refused join
    // as well as the colour request.
    EXPECT_TRUE(lobby.screens[1].rooms.empty()) << "no room record reaches a non-member";
    EXPECT_EQ(lobby.ServerRoom("AAAAA")->roomStatus, RoomStatus::Playing);
}

TEST(RoomPlayerListTest, NamesAndIdentifiersUpToTheBoundAreTaken) {
    Lobby lobby;
    std::string name;
    // Each character takes two bytes, so the name has twice as many bytes as the bound. It is
    // accepted because the bound counts characters, and a length equal to the bound is still
    // allowed.
    for (std::size_t k = 0; k < MatchMaker::MaxRoomNameLength; ++k) name += "\u00e9";
    HostAs(lobby, 0, std::string(MatchMaker::MaxMatchIdLength, 'A'), name);
    lobby.h.Round();
    EXPECT_EQ(lobby.screens[0].TakeCalls(), Calls{"TargetHostRoom"});
}

TEST(RoomPlayerListTest, AnEmptyRegistryIsAnEmptyList) {
    Lobby lobby;
    lobby.Do(0, [](RoomPlayer& p) { p.GetAllRooms(); });
    lobby.h.Round();
    EXPECT_EQ(lobby.screens[0].TakeCalls(), Calls{"TargetGetAllRooms"});
    ASSERT_EQ(lobby.screens[0].lists.size(), 1u);
    EXPECT_TRUE(lobby.screens[0].lists[0].empty());
    // The last room goes: the next list is empty again, not a refusal.
    lobby.Host(1);
    // A room is dropped when its last member leaves, so the registry is empty again.
    lobby.Leave(1);
    lobby.h.Round();
    // Removes the first answer's name from the calls. The lists themselves are kept, which is why
    // the second one is read with back().
    lobby.screens[0].TakeCalls();
    lobby.Do(0, [](RoomPlayer& p) { p.GetAllRooms(); });
    lobby.h.Round();
    EXPECT_EQ(lobby.screens[0].TakeCalls(), Calls{"TargetGetAllRooms"});
    EXPECT_TRUE(lobby.screens[0].lists.back().empty());
}

// ---- wrong side ---------------------------------------------------------------

// Each call, delivered to the side it is not meant for, is logged with its
// text and not run.
TEST(RoomPlayerWrongSideTest, CallsOnTheWrongSideAreLoggedAndIgnored) {
    using engine::testing::WrongSideCall;
    // Commands run on the server, so these are delivered to a client.
    const WrongSideCall onClient[] = {
        {"CmdHostRoom", "Command CmdHostRoom called on client."},
        {"CmdJoinRoom", "Command CmdJoinRoom called on client."},
        {"CmdLeftRoom", "Command CmdLeftRoom called on client."},
        {"CmdSelectColor", "Command CmdSelectColor called on client."},
        {"CmdBeginGame", "Command CmdBeginGame called on client."},
        {"CmdGetAllRooms", "Command CmdGetAllRooms called on client."},
    };
    // The answers and notices run on clients. The logged prefix follows the kind of call:
    // TargetRPC for one addressed to a single client, RPC for RpcLeftRoom.
    const WrongSideCall onServer[] = {
        {"TargetHostRoom", "TargetRPC TargetHostRoom called on server."},
        {"TargetJoinRoom", "TargetRPC TargetJoinRoom called on server."},
        {"TargetSelectColor", "TargetRPC TargetSelectColor called on server."},
        {"TargetBeginGame", "TargetRPC TargetBeginGame called on server."},
        {"NotifyToRoomChange", "TargetRPC NotifyToRoomChange called on server."},
        {"TargetGetAllRooms", "TargetRPC TargetGetAllRooms called on server."},
        {"CatchError", "TargetRPC CatchError called on server."},
        {"RpcLeftRoom", "RPC RpcLeftRoom called on server."},
    };
    Lobby lobby;
    const RoomPlayer& player = lobby.ServerRoomPlayer(0);
    engine::testing::ExpectWrongSideCallsLogged(lobby.h, player, onClient, onServer);
    // An ignored CmdHostRoom leaves no room behind, and no client method ran on the screen either.
    EXPECT_TRUE(lobby.maker->_rooms.empty());
    EXPECT_TRUE(lobby.screens[0].TakeCalls().empty());
}

}  // namespace
}  // namespace ballfall::test

namespace ballfall::test {
namespace {

// The wire ids that both ends derive from the call table (docs/PROTOCOL.md).
TEST(RoomPlayerWireTest, CallSignaturesAndIds) {
    // One row per remote call, in the order of the call table. The signature includes the
    // parameter types, so changing a parameter shows up here as well as renaming the call; a
    // colour travels as int32.
    struct Expected {
        const char* signature;
        std::uint32_t id;
        engine::CallKind kind;
    };
    using enum engine::CallKind;
    const Expected expected[] = {
        {"RoomPlayer.CmdHostRoom(text,text)", 0x387a2031, Command},
        {"RoomPlayer.CmdJoinRoom(text)", 0x87e37708, Command},
        {"RoomPlayer.CmdLeftRoom()", 0x9ac5bca8, Command},
        {"RoomPlayer.CmdSelectColor(int32)", 0xa0008707, Command},
        {"RoomPlayer.CmdBeginGame()", 0xd42d7957, Command},
        {"RoomPlayer.CmdGetAllRooms()", 0xa7425899, Command},
        {"RoomPlayer.TargetHostRoom(Room)", 0x043e9629, Target},
        {"RoomPlayer.TargetJoinRoom(Room)", 0xb1aa33d3, Target},
        {"RoomPlayer.TargetSelectColor(Room)", 0x4535fe2b, Target},
        {"RoomPlayer.TargetBeginGame(Room)", 0x6742d4bb, Target},
        {"RoomPlayer.NotifyToRoomChange(Room)", 0x9d23b08e, Target},
        {"RoomPlayer.TargetGetAllRooms(list<Room>)", 0x54980add, Target},
        {"RoomPlayer.CatchError(text)", 0x50cd16de, Target},
        {"RoomPlayer.RpcLeftRoom()", 0x10528633, Client},
        {"RoomPlayer.TargetJoinElsewhere(text,text)", 0x45ace46f, Target},
        {"RoomPlayer.TargetMoveToServer(text)", 0xae95717b, Target},
        {"RoomPlayer.TargetRoomMemberAway(int32)", 0xdaa6026c, Target},
    };
    // The call table belongs to the class itself, so a bare player with no lobby is enough to read
    // it.
    RoomPlayer player;
    const auto& calls = player.RemoteCalls()->Calls();
    // Stops the test when a call was added or removed, since the loop below indexes both tables
    // with the same counter.
    ASSERT_EQ(calls.size(), std::size(expected));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].signature, expected[i].signature);
        EXPECT_EQ(calls[i].id, expected[i].id) << expected[i].signature;
        EXPECT_EQ(calls[i].kind, expected[i].kind) << expected[i].signature;
    }
    // The hash of the match maker's template name is pinned too, so renaming the template fails
    // here.
    EXPECT_EQ(engine::StableHash(MatchMaker::TemplateName), 0xa235d24au);
}

}  // namespace
}  // namespace ballfall::test
