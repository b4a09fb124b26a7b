#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/clock.h"
#include "engine/net/sync_field.h"
#include "matchmaking/room.h"
#include "matchmaking/room_bytes.h"

namespace ballfall {

class MatchMaker;
class PlayerManager;

// The lobby half of a connection's player object. Carries the identifier of
// the room the player is in or has asked for (empty when in none) as its one
// replicated field, and the lobby's remote calls.
//
// Commands (owning client to server) ask the match maker; its answer comes
// back to the requester as a target call with the room, or as CatchError with
// an error code. RpcLeftRoom reaches every client that sees this player; only
// the player's own client acts on it (it has left its room). On the client the calls end in the
// world's LobbyView hooks (lobby_view.h). Every handler runs only on its own side and logs the
// wrong-side text otherwise.
class RoomPlayer : public engine::NetComponent {
public:
    static constexpr std::string_view NetTypeName = "RoomPlayer";

    engine::SyncVar<std::string> matchId{this, std::string()};
    PlayerManager* playerManager = nullptr;

    void OnCreated() override;
    // Client, own player object: finishes a move to another server.
    void OnStartLocalPlayer() override;
    // The connection is gone or the server shuts down: the player departs
    // from its room (and from any other room that still lists it).
    void OnStopServer() override;
    [[nodiscard]] const engine::CallTable* RemoteCalls() const override;

    // Client: hosts a new room under a fresh identifier, unless this client
    // is already in (or asking for) a room.
    void HostRoom(const std::string& roomName);
    // Client forwarding operations: send the command of the same stem.
    void JoinRoom(const std::string& roomMatchId);
    void LeftRoom();
    void SelectColor(RoomPlayerColor color);
    void BeginGame();
    void GetAllRooms();

    // Server: the player's departure from the room its identifier names.
    void ServerDisconnect();
    // Server: the player's room finished and it is in no other: its object
    // goes back to the lobby's view (seen by its own client only, and idling
    // out like every player in the lobby).
    void BackToLobby();
    // Client: the handler of RpcLeftRoom.
    void ClientDisconnect();
    // Server: tells the other members of this player's room, outside a
    // running game, that its seat is held for `secondsLeft` (0: it is back).
    void TellRoomAway(std::int32_t secondsLeft);

    // Commands (run on the server).
    void CmdHostRoom(const std::string& roomMatchId, const std::string& roomName);
    void CmdJoinRoom(const std::string& roomMatchId);
    void CmdLeftRoom();
    void CmdSelectColor(RoomPlayerColor color);
    void CmdBeginGame();
    void CmdGetAllRooms();

    // Target calls (run on the owning client).
    void TargetHostRoom(const RoomPtr& room);
    void TargetJoinRoom(const RoomPtr& room);
    void TargetSelectColor(const RoomPtr& room);
    void TargetBeginGame(const RoomPtr& room);
    void NotifyToRoomChange(const RoomPtr& room);
    void TargetGetAllRooms(const std::vector<RoomPtr>& rooms);
    void CatchError(const std::string& errCode);
    // The room asked for is served by another server of the cluster, at
    // `address` (HOST:PORT): the client moves there and joins it.
    void TargetJoinElsewhere(const std::string& address, const std::string& roomMatchId);
    // This server is full: the client moves to `address` (HOST:PORT), the
    // least-loaded server of the cluster, and plays there.
    void TargetMoveToServer(const std::string& address);
    // The other member of the room lost its connection and its seat is held
    // for `secondsLeft` more seconds; 0: it is back (or gone for good).
    void TargetRoomMemberAway(std::int32_t secondsLeft);

    // Client call (run on every client that sees this player).
    void RpcLeftRoom();

private:
    friend class MatchMaker;

    // Server: answers an error code (CatchError) and counts it.
    void SendError(const std::string& code);
    // Server: the player object's match identifier becomes that of `text`.
    void SetObjectMatch(std::string_view text);
    // Server: hosting, joining and listing keep a connection in the lobby
    // from being closed as idle.
    void NoteActivity();
    // Server: the client has not read enough of what it was sent to be sent
    // a room or a list again.
    [[nodiscard]] bool Backlogged() const;
    // Server: takes one room-list answer from the connection's allowance.
    [[nodiscard]] bool TakeListAnswer(double burst, double perSecond);

    // The room-list allowance: answers left and when it was last topped up
    // (game time).
    double _listAnswers = -1;
    engine::Micros _listCountedAt = 0;
    // Server: the rooms the server's match maker made this player a member of, so
    // that it can leave the others when it hosts or joins and all of them
    // when it goes. A hint, confirmed against each room's own members; kept
    // here rather than in a table of the match maker's keyed by player, so
    // that finding it is no lookup and its storage is reused room after room.
    std::vector<std::weak_ptr<Room>> _memberRooms;
};

}  // namespace ballfall
