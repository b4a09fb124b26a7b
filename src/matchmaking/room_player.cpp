/*
 * Carries a player's lobby requests from client to server and the answers back. For a request such
 * as JoinRoom the client sends a command, and the server's handler passes it to the current
 * MatchMaker together with callbacks that send back a target call or an error code. The client's
 * handlers then give the result to the hooks of the world's LobbyView. The replicated matchId
 * links the steps: the server sets it when hosting or joining succeeds, and later commands use it
 * to name the room.
 */
#include "matchmaking/room_player.h"

#include <algorithm>

#include "engine/log.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/lobby_view.h"
#include "matchmaking/match_id.h"
#include "matchmaking/match_maker.h"
#include "matchmaking/server_move.h"
#include "online/player_manager.h"

namespace ballfall {

namespace {

// Runs `call` with the current world's lobby view when it has one.
template <class Call>
void WithLobby(Call&& call) {
    if (LobbyView* lobby = LobbyView::Current()) call(*lobby);
}

// Handlers call this before they look at their arguments, so the `received` hook also hears of
// calls that are then dropped, such as one with a null room.
void Trace(std::string_view callName) {
    LobbyView* lobby = LobbyView::Current();
    if (lobby != nullptr && lobby->received) lobby->received(callName);
}

}  // namespace

// Looked up once and kept; SetObjectMatch and Room::SetPlayerColor both test it for null before
// use.
void RoomPlayer::OnCreated() { playerManager = GetComponent<PlayerManager>(); }

void RoomPlayer::OnStopServer() {
    ServerDisconnect();
    // A gone player must not stay listed in a room its identifier no longer
    // names (a refused join leaves the identifier of the refused room).
    if (MatchMaker* matchMaker = MatchMaker::Singleton()) matchMaker->LeaveOtherRooms(this, {});
}

const engine::CallTable* RoomPlayer::RemoteCalls() const {
    // A function-local static: built on the first call, then shared by every RoomPlayer, so the
    // returned pointer stays valid after this object is gone.
    static const engine::CallTable table(
        "RoomPlayer",
        {
            engine::Command("CmdHostRoom", &RoomPlayer::CmdHostRoom),
            engine::Command("CmdJoinRoom", &RoomPlayer::CmdJoinRoom),
            engine::Command("CmdLeftRoom", &RoomPlayer::CmdLeftRoom),
            engine::Command("CmdSelectColor", &RoomPlayer::CmdSelectColor),
            engine::Command("CmdBeginGame", &RoomPlayer::CmdBeginGame),
            engine::Command("CmdGetAllRooms", &RoomPlayer::CmdGetAllRooms),
            engine::TargetCall("TargetHostRoom", &RoomPlayer::TargetHostRoom),
            engine::TargetCall("TargetJoinRoom", &RoomPlayer::TargetJoinRoom),
            engine::TargetCall("TargetSelectColor", &RoomPlayer::TargetSelectColor),
            engine::TargetCall("TargetBeginGame", &RoomPlayer::TargetBeginGame),
            engine::TargetCall("NotifyToRoomChange", &RoomPlayer::NotifyToRoomChange),
            engine::TargetCall("TargetGetAllRooms", &RoomPlayer::TargetGetAllRooms),
            engine::TargetCall("CatchError", &RoomPlayer::CatchError),
            engine::ClientCall("RpcLeftRoom", &RoomPlayer::RpcLeftRoom),
            engine::TargetCall("TargetJoinElsewhere", &RoomPlayer::TargetJoinElsewhere),
            engine::TargetCall("TargetMoveToServer", &RoomPlayer::TargetMoveToServer),
            engine::TargetCall("TargetRoomMemberAway", &RoomPlayer::TargetRoomMemberAway),
        });
    return &table;
}

void RoomPlayer::SendError(const std::string& code) {
    // Counts under the text before the first space, so "CODE AB12" and "CODE CD34" share the
    // counter "CODE". Without a space, find gives npos and substr keeps the whole code.
    if (engine::ServerStats* stats = engine::CurrentServerStats()) {
        // The join code carries the identifier asked for after a space.
        engine::ServerStats::Add(stats->refusalsByCode,
                                 std::string_view(code).substr(0, code.find(' ')));
    }
    // The client gets the full text, including what follows the space.
    Send(&RoomPlayer::CatchError, code);
}

// Changes only the match component and leaves the replicated matchId as it is. Callers pass empty
// text when the player is to be in no room's match.
void RoomPlayer::SetObjectMatch(std::string_view text) {
    if (playerManager != nullptr && playerManager->matchComponent != nullptr) {
        playerManager->matchComponent->SetMatchId(Utils::ToGuid(text));
    }
}

void RoomPlayer::NoteActivity() {
    engine::NetworkManager* net = engine::NetworkManager::Current();
    if (net != nullptr && net->Server() != nullptr) net->Server()->NoteActivity(Object().Owner());
}

// Without a running server the answer is false, so callers carry on.
bool RoomPlayer::Backlogged() const {
    engine::NetworkManager* net = engine::NetworkManager::Current();
    return net != nullptr && net->Server() != nullptr &&
           net->Server()->IsBacklogged(Object().Owner());
}

// An allowance that refills with time up to `burst`. With burst 3 and 0.5 per second, three
// requests at once are granted and leave 0; one second later 0.5 is too little and the request is
// refused; after another second the total is 1, so one is granted.
bool RoomPlayer::TakeListAnswer(double burst, double perSecond) {
    const engine::Micros now = engine::World::Current().TimeMicros();
    // The field starts at -1 and an answer is spent only when at least 1 is left, so a negative
    // value marks the first request, which gets the full burst.
    if (_listAnswers < 0) {
        _listAnswers = burst;
    } else {
        const double refill = engine::MicrosToSeconds(now - _listCountedAt) * perSecond;
        _listAnswers = std::min(burst, _listAnswers + refill);
    }
    // Stamped even when the request is then refused: the fraction earned so far is already in
    // _listAnswers, and an older stamp would credit the same time twice.
    _listCountedAt = now;
    if (_listAnswers < 1) return false;
    _listAnswers -= 1;
    return true;
}

// ---- client operations ------------------------------------------------------

void RoomPlayer::HostRoom(const std::string& roomName) {
    if (!matchId->empty()) return;
    // The client proposes the identifier; on the server it becomes matchId only once the match
    // maker has accepted the room.
    Send(&RoomPlayer::CmdHostRoom, Utils::GenerateRandomMatchId(), roomName);
}
// Unlike HostRoom, this sends even when matchId is already set, so the server decides what a join
// from inside a room means.
void RoomPlayer::JoinRoom(const std::string& roomMatchId) {
    Send(&RoomPlayer::CmdJoinRoom, roomMatchId);
}
void RoomPlayer::LeftRoom() { Send(&RoomPlayer::CmdLeftRoom); }
void RoomPlayer::SelectColor(RoomPlayerColor color) { Send(&RoomPlayer::CmdSelectColor, color); }
void RoomPlayer::BeginGame() { Send(&RoomPlayer::CmdBeginGame); }
void RoomPlayer::GetAllRooms() { Send(&RoomPlayer::CmdGetAllRooms); }

// ---- departure --------------------------------------------------------------

void RoomPlayer::TellRoomAway(std::int32_t secondsLeft) {
    MatchMaker* matchMaker = MatchMaker::Singleton();
    const RoomPtr room = matchMaker != nullptr ? matchMaker->FindRoom(matchId.Get()) : nullptr;
    if (!room) return;
    for (const Room::Players& member : room->roomPlayers) {
        // The reference is weak, so a member can still be listed after its player object is gone.
        RoomPlayer* other = member.roomPlayer.Get();
        if (other != nullptr && other != this)
            other->Send(&RoomPlayer::TargetRoomMemberAway, secondsLeft);
    }
}

// Shared by CmdLeftRoom and OnStopServer, so leaving by choice and losing the connection take the
// same path.
void RoomPlayer::ServerDisconnect() {
    if (!IsServer()) {
        engine::Log::Warning("ServerDisconnect called when the server was not active.");
        return;
    }
    if (MatchMaker* matchMaker = MatchMaker::Singleton()) {
        matchMaker->LeftRoom(
            this, matchId, [this] { Send(&RoomPlayer::RpcLeftRoom); },
            [this](const std::string& code) { SendError(code); });
    }
    // Runs whatever the match maker answered, and also when there is none.
    SetObjectMatch({});
}

void RoomPlayer::BackToLobby() {
    // A player who has meanwhile hosted or joined another room has a non-empty matchId; clearing
    // the match then would take its object out of that room's view.
    if (matchId.Get().empty()) SetObjectMatch({});
}

void RoomPlayer::ClientDisconnect() {
    WithLobby([](LobbyView& lobby) {
        if (lobby.playerLeftRoom) lobby.playerLeftRoom();
    });
}

// ---- commands ---------------------------------------------------------------

void RoomPlayer::CmdHostRoom(const std::string& roomMatchId, const std::string& roomName) {
    // Noted before the backlog test, so a request that is then dropped still counts as activity.
    NoteActivity();
    // Ends without an error code, which would be one more message for a client that is already
    // behind in reading.
    if (Backlogged()) return;
    MatchMaker* matchMaker = MatchMaker::Singleton();
    if (matchMaker == nullptr) return;
    // The identifier is taken only with the room: a refused request leaves
    // the requester as it was (its identifier, its visibility, its room).
    matchMaker->HostRoom(
        this, roomName, roomMatchId,
        [this](const RoomPtr& room) {
            matchId = room->matchId;
            // matchId and the object's match are set together from the accepted room, so the
            // identifier that later commands use and the object's match name the same room.
            SetObjectMatch(room->matchId);
            Send(&RoomPlayer::TargetHostRoom, room);
        },
        [this](const std::string& code) { SendError(code); });
}

void RoomPlayer::CmdJoinRoom(const std::string& roomMatchId) {
    NoteActivity();
    if (Backlogged()) return;
    MatchMaker* matchMaker = MatchMaker::Singleton();
    if (matchMaker == nullptr) return;
    // As for hosting: only a successful join changes the requester.
    matchMaker->JoinRoom(
        this, roomMatchId,
        [this](const RoomPtr& room) {
            matchId = room->matchId;
            SetObjectMatch(room->matchId);
            Send(&RoomPlayer::TargetJoinRoom, room);
        },
        [this](const std::string& code) { SendError(code); },
        [this, roomMatchId](const std::string& address) {
            // The room is on another server: the client joins it there.
            Send(&RoomPlayer::TargetJoinElsewhere, address, roomMatchId);
        });
}

void RoomPlayer::CmdLeftRoom() { ServerDisconnect(); }

void RoomPlayer::CmdSelectColor(RoomPlayerColor color) {
    if (Backlogged()) return;
    MatchMaker* matchMaker = MatchMaker::Singleton();
    if (matchMaker == nullptr) return;
    matchMaker->Heard(*this);
    matchMaker->SelectColor(
        this, matchId, color,
        [this](const RoomPtr& room) {
            // Must be a named local: it then lasts until the callback ends and covers the Send
            // below, whereas an unnamed temporary would be destroyed before it.
            const MatchMaker::BoardSetAside aside(*room);
            Send(&RoomPlayer::TargetSelectColor, room);
        },
        [this](const std::string& code) { SendError(code); });
}

// Has no backlog test, so a client that is behind in reading can still start its game.
void RoomPlayer::CmdBeginGame() {
    MatchMaker* matchMaker = MatchMaker::Singleton();
    if (matchMaker == nullptr) return;
    matchMaker->Heard(*this);
    // Only an error callback is passed, so a successful start is not answered from here.
    matchMaker->BeginGame(this, matchId, [this](const std::string& code) { SendError(code); });
}

void RoomPlayer::CmdGetAllRooms() {
    NoteActivity();
    MatchMaker* matchMaker = MatchMaker::Singleton();
    // The order matters: the match maker is tested before its limits are read, and the backlog
    // before TakeListAnswer, so a request dropped for backlog does not use up the allowance.
    if (matchMaker == nullptr || Backlogged() ||
        !TakeListAnswer(matchMaker->limits.listAnswerBurst,
                        matchMaker->limits.listAnswersPerSecond))
        return;
    matchMaker->Heard(*this);
    matchMaker->GetAllRooms(
        [this](const std::vector<RoomPtr>& rooms) { Send(&RoomPlayer::TargetGetAllRooms, rooms); },
        [this](const std::string& code) { SendError(code); });
}

// ---- target calls -----------------------------------------------------------

void RoomPlayer::TargetHostRoom(const RoomPtr& room) {
    Trace("TargetHostRoom");
    // A room travels with a presence byte and can arrive as null.
    if (!room) return;
    // The client sets its own copy as well, so HostRoom sees the room without depending on the
    // replicated value having arrived.
    matchId = room->matchId;
    WithLobby([&](LobbyView& lobby) {
        if (lobby.joinedRoom) lobby.joinedRoom(*room);
    });
}

// The room identifier goes along with the move; on arrival OnStartLocalPlayer picks up the pending
// join and sends JoinRoom from the new player object.
void RoomPlayer::TargetJoinElsewhere(const std::string& address, const std::string& roomMatchId) {
    Trace("TargetJoinElsewhere");
    (void)MoveToServer(engine::World::Current(), address, roomMatchId);
}

// Passes an empty identifier, so there is no room to join on arrival.
void RoomPlayer::TargetMoveToServer(const std::string& address) {
    Trace("TargetMoveToServer");
    (void)MoveToServer(engine::World::Current(), address, {});
}

void RoomPlayer::TargetRoomMemberAway(std::int32_t secondsLeft) {
    Trace("TargetRoomMemberAway");
    WithLobby([secondsLeft](LobbyView& lobby) {
        // Clamped so that the hook gets no negative time: -3 is passed on as 0, the value that
        // means the wait is over.
        if (lobby.memberAway) lobby.memberAway(std::max(0, secondsLeft));
    });
}

void RoomPlayer::OnStartLocalPlayer() {
    // Arrived on the server of a room this client moved to join.
    const std::string pending = TakePendingJoin(engine::World::Current());
    if (!pending.empty()) JoinRoom(pending);
}

void RoomPlayer::TargetJoinRoom(const RoomPtr& room) {
    Trace("TargetJoinRoom");
    if (!room) return;
    matchId = room->matchId;
    WithLobby([&](LobbyView& lobby) {
        if (lobby.joinedRoom) lobby.joinedRoom(*room);
    });
}

// Leaves matchId alone, since a colour change does not move the player to another room.
void RoomPlayer::TargetSelectColor(const RoomPtr& room) {
    Trace("TargetSelectColor");
    if (!room) return;
    WithLobby([&](LobbyView& lobby) {
        // The same hook serves hosting, joining, colour changes and NotifyToRoomChange, so it must
        // accept repeated calls for one room and treat each as a fresh snapshot.
        if (lobby.joinedRoom) lobby.joinedRoom(*room);
    });
}

void RoomPlayer::NotifyToRoomChange(const RoomPtr& room) {
    Trace("NotifyToRoomChange");
    if (!room) return;
    WithLobby([&](LobbyView& lobby) {
        if (lobby.joinedRoom) lobby.joinedRoom(*room);
    });
}

void RoomPlayer::TargetBeginGame(const RoomPtr& room) {
    Trace("TargetBeginGame");
    if (!room) return;
    LobbyView* lobby = LobbyView::Current();
    if (lobby != nullptr && lobby->beginGame) lobby->beginGame(*room);
}

void RoomPlayer::TargetGetAllRooms(const std::vector<RoomPtr>& rooms) {
    Trace("TargetGetAllRooms");
    WithLobby([&](LobbyView& lobby) {
        if (lobby.getAllRoomResult) lobby.getAllRoomResult(rooms);
    });
}

void RoomPlayer::CatchError(const std::string& errCode) {
    Trace("CatchError");
    // Logged before the hook, so the code is recorded even without a lobby view. It is passed as
    // an argument and not as the format, so braces in it are not read as placeholders.
    engine::Log::Info("{}", errCode);
    WithLobby([&](LobbyView& lobby) {
        if (lobby.caughtError) lobby.caughtError(errCode);
    });
}

void RoomPlayer::RpcLeftRoom() {
    // Comes before the local player test, so the `received` hook also fires on clients that only
    // see the leaver.
    Trace("RpcLeftRoom");
    // Every client that sees the leaver gets the call; only the leaver's own
    // client has left. The member who stays learns of the room as it now is
    // from NotifyToRoomChange.
    if (IsLocalPlayer()) ClientDisconnect();
}

}  // namespace ballfall
