/*
 * Ties a player object's components together and runs both ends of a return to a held seat. The
 * server hands out a token with SendToken; a returning client presents it through CmdResumeSeat on
 * its new object, which claims the old object from the seat keeper, answers with the room, and
 * moves the connection to the old object at the end of the step. CmdResync, called on the old
 * object, then issues a fresh token and resends the state of the game or room. On the client the
 * answers are passed to the current SeatResumer, and without one they have no effect.
 */
#include "online/player_manager.h"

#include "engine/log.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/match_maker.h"
#include "matchmaking/room_player.h"
#include "online/game_player.h"
#include "online/online_limits.h"
#include "online/seat_keeper.h"
#include "online/seat_resumer.h"
#include "online/turn_manager.h"

namespace ballfall {

namespace {

// The match identifier alone is not enough: the room must also list this room player as a member,
// so an identifier left over from a room the player is no longer in gives null.
RoomPtr RoomOf(const PlayerManager& player) {
    MatchMaker* matchMaker = MatchMaker::Singleton();
    if (matchMaker == nullptr || player.roomPlayer == nullptr) return nullptr;
    RoomPtr room = matchMaker->FindRoom(player.roomPlayer->matchId.Get());
    return room && room->HasMember(player.roomPlayer) ? room : nullptr;
}

// A finished game counts as not running even while the room's status is still Playing, so callers
// fall back to the plain room path.
TurnManager* RunningGame(const RoomPtr& room) {
    if (!room || room->roomStatus != RoomStatus::Playing) return nullptr;
    TurnManager* manager = room->turnManager.Get();
    return manager != nullptr && !manager->IsFinished() ? manager : nullptr;
}

}  // namespace

PlayerManager::~PlayerManager() {
    if (engine::World* world = engine::World::TryCurrent()) world->ClearSingleton(this);
}

PlayerManager* PlayerManager::Singleton() { return engine::CurrentSingleton<PlayerManager>(); }

const engine::CallTable* PlayerManager::RemoteCalls() const {
    // Built on the first call and shared by all instances; being static, it stays valid after the
    // return.
    static const engine::CallTable table(
        "PlayerManager",
        {
            engine::Command("CmdResumeSeat", &PlayerManager::CmdResumeSeat),
            engine::Command("CmdResync", &PlayerManager::CmdResync),
            engine::TargetCall("TargetResumeToken", &PlayerManager::TargetResumeToken),
            engine::TargetCall("TargetSeatResumed", &PlayerManager::TargetSeatResumed),
            engine::TargetCall("TargetResumeRefused", &PlayerManager::TargetResumeRefused),
        });
    return &table;
}

void PlayerManager::OnCreated() {
    roomPlayer = GetComponent<RoomPlayer>();
    gamePlayer = GetComponent<GamePlayer>();
    matchComponent = GetComponent<engine::MatchComponent>();
}

void PlayerManager::OnStartServer() { SendToken(); }

void PlayerManager::OnStopServer() {
    if (SeatKeeper* keeper = SeatKeeper::Current()) keeper->Forget(*this);
}

void PlayerManager::SendToken() {
    SeatKeeper* keeper = SeatKeeper::Current();
    // Checked before IssueToken, so no token is issued when there is no keeper or the owner is 0.
    if (keeper == nullptr || Object().Owner() == 0) return;
    std::string token = keeper->IssueToken(*this);
    const OnlineLimits* limits = OnlineLimits::Current();
    // The cast drops the fraction, so 7.9 seconds is sent as 7 and the client is not told a longer
    // grace than the server's. Without limits it is 0.
    const auto grace = static_cast<std::int32_t>(limits ? limits->graceSeconds : 0.0);
    if (!token.empty()) Send(&PlayerManager::TargetResumeToken, token, grace);
}

void PlayerManager::OnStartLocalPlayer() {
    // Set before the resumer is told, so Singleton() already finds this manager during
    // LocalPlayerStarted.
    engine::World::Current().SetSingleton(this);
    if (SeatResumer* resumer = SeatResumer::Current()) resumer->LocalPlayerStarted(*this);
}

// A gone player object must not stay reachable.
void PlayerManager::OnStopClient() {
    if (engine::World* world = engine::World::TryCurrent()) world->ClearSingleton(this);
}

// ---- commands ---------------------------------------------------------------

void PlayerManager::CmdResumeSeat(const std::string& token) {
    SeatKeeper* keeper = SeatKeeper::Current();
    PlayerManager* held = keeper != nullptr ? keeper->Claim(*this, token) : nullptr;
    // A missing keeper and a rejected token get the same answer, so the client cannot tell them
    // apart.
    if (held == nullptr) {
        Send(&PlayerManager::TargetResumeRefused);
        return;
    }
    const RoomPtr room = RoomOf(*held);
    // The board first: the client rebuilds it before the held object and the
    // game's objects reach it again (next step), so they land in it. It goes
    // as a falling ball has left it so far.
    TurnManager* running = RunningGame(room);
    if (running != nullptr) running->BringFallUpToDate();
    Send(&PlayerManager::TargetSeatResumed, room, running != nullptr);
    // The deferred step captures the connection's identifier and a NetRef, not `this` or `held`,
    // because it runs later and must not rely on either pointer. A seat that no longer resolves by
    // then ends the step quietly.
    const engine::ConnectionId connection = Object().Owner();
    engine::NetRef<PlayerManager> seat(held);
    engine::World::Current().DeferToEndOfStep([connection, seat] {
        PlayerManager* player = seat.Get();
        engine::NetworkManager* net = engine::NetworkManager::Current();
        if (player == nullptr || net == nullptr || net->Server() == nullptr) return;
        // When the reattachment fails, neither the game nor the room is told that the player is
        // back.
        if (!net->Server()->Reattach(connection, player->Object())) return;
        // Looked up afresh rather than reusing `running`: the game may have finished since the
        // answer was sent, and then the room is told instead.
        if (TurnManager* game = RunningGame(RoomOf(*player))) {
            game->PlayerBack(player->gamePlayer);
        } else if (player->roomPlayer != nullptr) {
            player->roomPlayer->TellRoomAway(0);
        }
    });
}

void PlayerManager::CmdResync() {
    // The token that brought the player back is spent: a new one.
    SendToken();
    const RoomPtr room = RoomOf(*this);
    // A running game resends its own state; otherwise the room is sent to this client. A player
    // with neither gets only the new token.
    if (TurnManager* game = RunningGame(room)) {
        game->Resync(gamePlayer);
    } else if (room && roomPlayer != nullptr) {
        roomPlayer->Send(&RoomPlayer::NotifyToRoomChange, room);
    }
}

// ---- target calls -----------------------------------------------------------

void PlayerManager::TargetResumeToken(const std::string& token, std::int32_t graceSeconds) {
    if (SeatResumer* resumer = SeatResumer::Current()) resumer->SetToken(token, graceSeconds);
}

void PlayerManager::TargetSeatResumed(const RoomPtr& room, bool inGame) {
    SeatResumer* resumer = SeatResumer::Current();
    if (resumer == nullptr) return;
    // A seat without a room has nothing to come back to: as good as refused
    // (an older server gives it back all the same).
    if (room) {
        resumer->SeatResumed(*room, inGame);
    } else {
        resumer->Refused();
    }
}

void PlayerManager::TargetResumeRefused() {
    if (SeatResumer* resumer = SeatResumer::Current()) resumer->Refused();
}

}  // namespace ballfall
