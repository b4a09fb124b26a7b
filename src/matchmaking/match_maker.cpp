/*
 * Keeps the server's rooms and takes players through them: hosting or joining, choosing colours,
 * beginning a game, and closing the room when the game ends or its members have gone. The map by
 * identifier decides which room is registered; the room, identifier and waiting lists and each
 * player's own membership list are kept in step with it by Register, NoteMember, ForgetMember and
 * DropRoom. Requests answer through callbacks, at once or, when a cluster has to be asked first,
 * later. World time drives the hosting limit and the sweep of silent rooms.
 */
#include "matchmaking/match_maker.h"

#include <algorithm>
#include <chrono>

#include "board/grid_utils.h"
#include "engine/log.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/match_id.h"
#include "matchmaking/room_player.h"
#include "online/game_player.h"
#include "online/game_templates.h"
#include "online/online_limits.h"
#include "online/player_manager.h"
#include "online/room_game.h"
#include "online/seat_keeper.h"
#include "online/turn_manager.h"

namespace ballfall {

namespace {

// Lets a request be made with an empty callback: calling an empty std::function would throw.
template <class Callback, class... Args>
void Call(const Callback& callback, Args&&... args) {
    if (callback) callback(std::forward<Args>(args)...);
}

// Null as soon as one link is missing. BeginGame reads that null as a member who cannot play.
GamePlayer* GamePlayerOf(const RoomPlayer* roomPlayer) {
    if (roomPlayer == nullptr || roomPlayer->playerManager == nullptr) return nullptr;
    return roomPlayer->playerManager->gamePlayer;
}

// The connection a room player belongs to, for the log; 0 when none.
engine::ConnectionId ConnectionOf(const RoomPlayer* roomPlayer) {
    return roomPlayer != nullptr ? roomPlayer->Object().Owner() : 0;
}

// Length of the sliding window that MayHost counts in, in microseconds: 60 seconds.
constexpr engine::Micros HostWindow = 60'000'000;
// Past this many tracked connections the stale ones are swept.
constexpr std::size_t HostTimesSweepAt = 1024;

}  // namespace

MatchMaker::MatchMaker()
    : turnManager(TurnManagerTemplateName), ballSelector(BallSelectorTemplateName) {
    // The array is indexed by the numeric value of the colour, so entry c has to hold the ball
    // template of colour c.
    for (std::size_t c = 0; c < playerBalls.size(); ++c) {
        playerBalls[c] = PlayerBallTemplateName(static_cast<RoomPlayerColor>(c));
    }
}

MatchMaker::~MatchMaker() {
    // ClearSingleton acts only when the slot still names this instance, so the end of a surplus
    // match maker leaves the live one in place.
    if (engine::World* world = engine::World::TryCurrent()) world->ClearSingleton(this);
}

MatchMaker* MatchMaker::Singleton() { return engine::CurrentSingleton<MatchMaker>(); }

// The first instance on a world wins. A later one has its own object destroyed and returns before
// it takes the slot or starts a sweep of its own.
void MatchMaker::OnStartServer() {
    engine::World& world = engine::World::Current();
    MatchMaker* live = world.GetSingleton<MatchMaker>();
    if (live != nullptr && live != this) {
        if (engine::NetworkManager* net = engine::NetworkManager::Current()) net->Destroy(Object());
        return;
    }
    world.SetSingleton(this);
    _routines.Start(SweepSilentRooms(this));
}

// Loops without end, waiting before each sweep. The pointer is used again after every wait, so the
// routine must not outlive the match maker it was given.
engine::Routine MatchMaker::SweepSilentRooms(MatchMaker* matchMaker) {
    for (;;) {
        co_await engine::WaitSeconds{SilentRoomSweepSeconds};
        matchMaker->CloseSilentRooms();
    }
}

// Restarts the silence count of the room that the player's identifier names. Membership is checked
// too, so a player who merely carries a room's identifier does not keep that room open.
void MatchMaker::Heard(const RoomPlayer& roomPlayer) {
    Registration* entry = FindRegistration(roomPlayer.matchId.Get());
    if (entry != nullptr && entry->room && entry->room->HasMember(&roomPlayer))
        entry->lastHeard = engine::World::Current().Time();
}

void MatchMaker::CloseSilentRooms() {
    OnlineLimits* online = OnlineLimits::Current();
    if (online == nullptr || online->silentRoomSeconds <= 0.0) return;
    const double now = engine::World::Current().Time();
    // Gathered first and closed afterwards, because closing a room takes it out of the list walked
    // here.
    std::vector<RoomPtr> silent;
    for (const RoomPtr& room : _rooms) {
        // A running game is never closed for silence.
        if (room->roomStatus == RoomStatus::Playing) continue;
        Registration* entry = FindRegistration(room->matchId);
        if (entry == nullptr) continue;
        // A room without a time starts its count at this sweep. With a limit of 300 seconds, a
        // room last heard at 1000 is closed by the first sweep at or after 1300.
        if (!entry->lastHeard) {
            entry->lastHeard = now;  // from now on
        } else if (now - *entry->lastHeard >= online->silentRoomSeconds) {
            silent.push_back(room);
        }
    }
    for (const RoomPtr& room : silent) {
        ++online->counters.silentRoomsClosed;
        engine::Log::Info("Room {} closed: its members sent nothing for {:.0f} s.", room->matchId,
                          online->silentRoomSeconds);
        // Cleared before the members go, so that a room which is still registered afterwards
        // starts a new count instead of being closed again by the next sweep.
        if (Registration* entry = FindRegistration(room->matchId)) entry->lastHeard.reset();
        // A copy of the references, because each departure changes the room's own member list.
        // Each is resolved only when its turn comes, and one that no longer names a player is
        // passed over.
        std::vector<engine::NetRef<RoomPlayer>> members;
        for (const Room::Players& member : room->roomPlayers) members.push_back(member.roomPlayer);
        // As if each had left: out of the room, told so; the emptied room goes.
        for (const auto& member : members) {
            if (RoomPlayer* player = member.Get()) player->ServerDisconnect();
        }
    }
}

void MatchMaker::OnStopServer() {
    if (engine::World* world = engine::World::TryCurrent()) world->ClearSingleton(this);
}

bool MatchMaker::IsRegistered(std::string_view matchId) const {
    return _roomById.find(matchId) != _roomById.end();
}

MatchMaker::Registration* MatchMaker::FindRegistration(std::string_view matchId) {
    auto it = _roomById.find(matchId);
    return it == _roomById.end() ? nullptr : &it->second;
}

// Null both for an unknown identifier and for an entry that holds no room.
RoomPtr MatchMaker::FindRoom(std::string_view matchId) const {
    auto it = _roomById.find(matchId);
    return it == _roomById.end() ? nullptr : it->second.room;
}

// The common lookup of the requests: returns an entry that has a room, or reports why not and
// returns null, so a caller that gets null has nothing left to answer. With withId set, the
// identifier is appended to the code, as JoinHere does after its prefix.
MatchMaker::Registration* MatchMaker::Registered(const std::string& matchId,
                                                 std::string_view notRegistered, bool withId,
                                                 const FailedCallback& onFailed) {
    Registration* entry = FindRegistration(matchId);
    if (entry == nullptr) {
        if (onFailed) {
            std::string code(notRegistered);
            if (withId) code += matchId;
            onFailed(code);
        }
        return nullptr;
    }
    // An entry without a room is refused with a code of its own, apart from an unknown identifier.
    if (!entry->room) {
        Call(onFailed, std::string(MatchIdNotFound));
        return nullptr;
    }
    return entry;
}

// Identifier and room are appended together so that both stand at the same position, which
// DropRoom relies on. try_emplace keeps an entry that already exists, so the identifier should be
// free before this is called; HostRoom tests that.
void MatchMaker::Register(const RoomPtr& room) {
    _matchIds.push_back(room->matchId);
    _rooms.push_back(room);
    if (room->roomStatus == RoomStatus::Waiting) _waitingRooms.push_back(room);
    auto [entry, added] = _roomById.try_emplace(
        room->matchId, Registration{.room = room, .hostedAt = 0, .lastHeard = {}});
    if (added) {
        // Silence is counted from the registration when a world is current; otherwise the first
        // sweep sets the time.
        if (engine::World* world = engine::World::TryCurrent())
            entry->second.lastHeard = world->Time();
    }
    for (const Room::Players& member : room->roomPlayers) NoteMember(room, member.roomPlayer.Get());
}

// The player's list holds weak pointers, so it does not keep a dropped room alive.
void MatchMaker::NoteMember(const RoomPtr& room, RoomPlayer* roomPlayer) {
    if (roomPlayer != nullptr) roomPlayer->_memberRooms.push_back(room);
}

void MatchMaker::ForgetMember(const RoomPtr& room, RoomPlayer* roomPlayer) {
    if (roomPlayer == nullptr) return;
    // Entries of rooms that no longer exist are cleared out along the way.
    std::erase_if(roomPlayer->_memberRooms, [&](const std::weak_ptr<Room>& entry) {
        const RoomPtr held = entry.lock();
        return !held || held == room;
    });
}

RoomPtr MatchMaker::WithoutBoard(const RoomPtr& room) {
    // The board is set aside while the record is copied, so that its 140
    // cells (2.2 kB) are not copied only to be let go again; the room gets
    // the same lists back.
    GridList grids = std::move(room->grids);
    std::vector<Vec2> portals = std::move(room->portalPositions);
    auto copy = std::make_shared<Room>(*room);
    room->grids = std::move(grids);
    room->portalPositions = std::move(portals);
    return copy;
}

// Takes the board out of the room for the length of a block; the destructor puts it back however
// the block is left. The room must outlive this object, which holds a reference to it.
MatchMaker::BoardSetAside::BoardSetAside(Room& room)
    : _room(room), _grids(std::move(room.grids)), _portals(std::move(room.portalPositions)) {
    // Cleared explicitly, since a moved-from object is in general only valid, not known to be
    // empty.
    room.grids.clear();
    room.portalPositions.clear();
}

MatchMaker::BoardSetAside::~BoardSetAside() {
    _room.grids = std::move(_grids);
    _room.portalPositions = std::move(_portals);
}

void MatchMaker::NotifyMembers(const RoomPtr& room) {
    // The members have the board already (from their host or join answer):
    // a change of members or colours goes without it.
    const BoardSetAside aside(*room);
    for (const Room::Players& member : room->roomPlayers) {
        if (RoomPlayer* player = member.roomPlayer.Get()) {
            player->Send(&RoomPlayer::NotifyToRoomChange, room);
        }
    }
}

// Removes this very room, compared by address. The map entry goes only when it names the same
// room, so another room registered under the same identifier keeps its entry.
void MatchMaker::DropRoom(const RoomPtr& room) {
    if (auto byId = _roomById.find(room->matchId);
        byId != _roomById.end() && byId->second.room == room)
        _roomById.erase(byId);
    // The lists change together: the room's identifier stands at the room's
    // place (found by address, from the front, where the oldest rooms are).
    const auto entry = std::find(_rooms.begin(), _rooms.end(), room);
    if (entry != _rooms.end()) {
        const auto at = entry - _rooms.begin();
        // Rooms A, B, C with their identifiers in the same order: dropping B finds position 1 and
        // erases position 1 in both lists. If the positions do not agree, the identifier is
        // searched for by value instead.
        if (at < static_cast<std::ptrdiff_t>(_matchIds.size()) && _matchIds[at] == room->matchId) {
            _matchIds.erase(_matchIds.begin() + at);
        } else if (const auto id = std::find(_matchIds.begin(), _matchIds.end(), room->matchId);
                   id != _matchIds.end()) {
            _matchIds.erase(id);
        }
        _rooms.erase(entry);
    } else if (const auto id = std::find(_matchIds.begin(), _matchIds.end(), room->matchId);
               id != _matchIds.end()) {
        _matchIds.erase(id);
    }
    ForgetWaiting(room);
    // The closing is announced, to the log and to the cluster, only when no room holds the
    // identifier any more.
    if (!IsRegistered(room->matchId)) {
        engine::Log::Event("room.closed", {{"room", room->matchId}}, "Room {} closed.",
                           room->matchId);
        if (cluster.dropped) cluster.dropped(room->matchId);
    }
}

void MatchMaker::ForgetWaiting(const RoomPtr& room) {
    const auto waiting = std::find(_waitingRooms.begin(), _waitingRooms.end(), room);
    if (waiting != _waitingRooms.end()) _waitingRooms.erase(waiting);
}

// Ends a room after its game: empties it, drops it, and sends its players back to the lobby at the
// end of the step. It does not go through RemoveMember, which for a playing room would also take
// each player out of the turn manager.
void MatchMaker::FinishRoom(const RoomPtr& room) {
    // Ignores a room that is already dropped, or whose identifier now belongs to another room, so
    // a second finish changes nothing.
    if (FindRoom(room->matchId) != room) return;
    // A copy, because RemovePlayer changes the room's own list during the loop.
    const std::vector<Room::Players> members = room->roomPlayers;
    std::vector<engine::NetRef<RoomPlayer>> leaving;
    for (const Room::Players& member : members) {
        RoomPlayer* player = member.roomPlayer.Get();
        room->RemovePlayer(player);
        if (player == nullptr) continue;
        // Cleared only while it still names this room; a player who has moved on to another one
        // keeps the new identifier.
        if (player->matchId.Get() == room->matchId) player->matchId = std::string();
        ForgetMember(room, player);
        leaving.emplace_back(player);
    }
    DropRoom(room);
    // The members' objects keep the room's match for the rest of this step:
    // its replication carries the final scores and the GameFinish naming
    // both players, which each client resolves against the other's object.
    // Then they are lobby players again, seen by nobody else and idling out
    // like any (unless they hosted or joined since).
    auto backToLobby = [leaving = std::move(leaving)] {
        for (const engine::NetRef<RoomPlayer>& player : leaving) {
            // Resolved only now, as a player may have gone between the finish and the end of the
            // step.
            RoomPlayer* left = player.Get();
            if (left == nullptr) continue;
            left->BackToLobby();
            // A member away on a held seat has no game to come back to.
            SeatKeeper* keeper = SeatKeeper::Current();
            if (keeper != nullptr && left->playerManager != nullptr)
                keeper->RoomFinished(*left->playerManager);
        }
    };
    if (engine::World* world = engine::World::TryCurrent()) {
        world->DeferToEndOfStep(std::move(backToLobby));
    } else {
        // Without a world there is no end of step to wait for.
        backToLobby();
    }
}

// Counts characters rather than bytes, so that the length limits treat scripts alike. In "café"
// the last letter is the bytes C3 A9: C3 masks to C0 and counts, A9 masks to 80 and does not,
// giving 4 characters from 5 bytes.
std::size_t MatchMaker::CharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        // Every byte but a UTF-8 continuation byte starts a character.
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++count;
    }
    return count;
}

// The one path by which a player leaves a room that others may stay in. It passes on the host's
// place, drops the room when nobody is left, and then tells either the turn manager or the
// remaining members.
void MatchMaker::RemoveMember(const RoomPtr& room, RoomPlayer* roomPlayer) {
    // Read before the removal, after which the answer would be lost; the log line and the turn
    // manager's part depend on it.
    const bool wasMember = room->HasMember(roomPlayer);
    room->RemovePlayer(roomPlayer);
    ForgetMember(room, roomPlayer);
    if (wasMember) {
        const engine::ConnectionId connection = ConnectionOf(roomPlayer);
        engine::Log::Event("room.left", {{"room", room->matchId}, {"connection", connection}},
                           "Connection {} left room {}.", connection, room->matchId);
    }
    if (!room->roomPlayers.empty()) {
        // The first remaining member is the host: when A leaves a room of A and B, B takes over,
        // and when B leaves, A stays.
        room->roomHost = room->roomPlayers.front().roomPlayer;
    } else {
        DropRoom(room);
    }
    if (room->roomStatus == RoomStatus::Playing) {
        // Someone who was not in this room must not be taken out of its running game.
        if (!wasMember) return;
        TurnManager* manager = room->turnManager.Get();
        GamePlayer* gamePlayer = GamePlayerOf(roomPlayer);
        if (manager != nullptr && gamePlayer != nullptr) manager->RemovePlayer(gamePlayer);
    } else {
        // For a room that has just been emptied this loops over nobody.
        NotifyMembers(room);
    }
}

// ---- hosting and joining ----------------------------------------------------

void MatchMaker::HostRoom(RoomPlayer* roomPlayer, const std::string& roomName,
                          const std::string& matchId, const RoomCallback& onSuccess,
                          const FailedCallback& onFailed) {
    // A blank identifier would give the room's objects the match of every
    // player in no room.
    if (Room::IsBlankName(matchId) || CharacterCount(matchId) > MaxMatchIdLength ||
        CharacterCount(roomName) > MaxRoomNameLength) {
        Call(onFailed, std::string(RoomCreateProblem));
        return;
    }
    // Refuses new rooms only; joining and playing in existing rooms do not look at this flag.
    if (!acceptingRooms) {
        Call(onFailed, std::string(ServerShuttingDown));
        return;
    }
    if (IsRegistered(matchId)) {
        Call(onFailed, std::string(DuplicatedMatchId));
        return;
    }
    // Asked after the other refusals because a yes is counted against the connection: a blank name
    // or a taken identifier uses up none of its allowance.
    if (!MayHost(ConnectionOf(roomPlayer))) {
        Call(onFailed, std::string(TooManyRoomsHosted));
        return;
    }
    // Without a cluster the whole request is finished, callback included, before this call
    // returns.
    if (!cluster.claim) {
        CompleteHost(roomPlayer, roomName, matchId, onSuccess, onFailed);
        return;
    }
    // The identifier must be free on every server; the answer comes later,
    // when the requester may be gone.
    std::weak_ptr<engine::NetworkObject> requester = roomPlayer != nullptr
                                                         ? roomPlayer->Object().weak_from_this()
                                                         : std::weak_ptr<engine::NetworkObject>();
    // The strings and callbacks are captured by copy, as the caller's may be gone when the answer
    // comes. The bare roomPlayer pointer is used only after the weak pointer has shown that its
    // object is still there; a vanished requester gets no answer.
    cluster.claim(matchId, [=, this](bool free) {
        auto alive = requester.lock();
        if (roomPlayer != nullptr && (!alive || alive->IsDestroyed())) return;
        // Looked up again, since another request may have registered the same identifier on this
        // server during the wait.
        if (!free || IsRegistered(matchId)) {
            Call(onFailed, std::string(DuplicatedMatchId));
            return;
        }
        CompleteHost(roomPlayer, roomName, matchId, onSuccess, onFailed);
    });
}

void MatchMaker::CompleteHost(RoomPlayer* roomPlayer, const std::string& roomName,
                              const std::string& matchId, const RoomCallback& onSuccess,
                              const FailedCallback& onFailed) {
    const engine::ConnectionId connection = ConnectionOf(roomPlayer);
    // The player is in one room at a time, so its earlier rooms are left before the new one is
    // registered.
    LeaveOtherRooms(roomPlayer, matchId);
    Register(std::make_shared<Room>(matchId, roomName, roomPlayer));
    Registration* entry = FindRegistration(matchId);
    if (entry == nullptr || !entry->room) {
        Call(onFailed, std::string(RoomCreateProblem));
        return;
    }
    // Wall-clock milliseconds, because GetAllRooms sorts these times together with those of other
    // servers. World time counts from each world's own start and could not be compared.
    entry->hostedAt = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    RoomPtr room = entry->room;
    // The board has to exist before onSuccess, since later room notices are sent without it.
    room->CreateRandomRoom(BoardLayout::Width, BoardLayout::Height);
    if (engine::ServerStats* stats = engine::CurrentServerStats()) ++stats->roomsHosted;
    engine::Log::Event("room.hosted", {{"room", room->matchId}, {"connection", connection}},
                       "Connection {} hosted room {}.", connection, room->matchId);
    Call(onSuccess, room);
}

// A sliding window for each connection; a limit of 0 switches it off. With a limit of 3 and rooms
// hosted at 0, 20 and 50 seconds, a request at 55 is refused, while at 60 the first has left the
// window and the request passes.
bool MatchMaker::MayHost(engine::ConnectionId connection) {
    if (limits.roomsPerPlayerPerMinute == 0) return true;
    const engine::Micros now = engine::World::Current().TimeMicros();
    // Drops connections whose newest hosting has left the window. Those still inside it stay, so
    // the map can remain above the threshold.
    if (_hostTimes.size() >= HostTimesSweepAt) {
        std::erase_if(_hostTimes, [&](const auto& entry) {
            return entry.second.empty() || now - entry.second.back() >= HostWindow;
        });
    }
    // Taken after the sweep, which could erase the very entry it refers to. A connection seen for
    // the first time gets an empty queue here.
    std::deque<engine::Micros>& times = _hostTimes[connection];
    while (!times.empty() && now - times.front() >= HostWindow) times.pop_front();
    if (times.size() >= limits.roomsPerPlayerPerMinute) {
        if (engine::ServerStats* stats = engine::CurrentServerStats())
            engine::ServerStats::Add(stats->limitHits, "rooms_per_minute");
        return false;
    }
    // Only granted requests are recorded, so refused tries do not lengthen the wait.
    times.push_back(now);
    return true;
}

std::size_t MatchMaker::RunningGames() const {
    return static_cast<std::size_t>(std::count_if(
        _rooms.begin(), _rooms.end(),
        [](const RoomPtr& room) { return room && room->roomStatus == RoomStatus::Playing; }));
}

// 0 stands for an unknown identifier, which sorts as the oldest in a list ordered newest first.
std::int64_t MatchMaker::HostedAt(std::string_view matchId) const {
    auto it = _roomById.find(matchId);
    return it == _roomById.end() ? 0 : it->second.hostedAt;
}

void MatchMaker::JoinRoom(RoomPlayer* roomPlayer, const std::string& matchId,
                          const RoomCallback& onSuccess, const FailedCallback& onFailed,
                          const ElsewhereCallback& onElsewhere) {
    // A room on this server is joined directly. So is any request when no cluster can be asked or
    // the caller cannot be sent elsewhere; JoinHere then gives the refusal if the room is unknown.
    if (IsRegistered(matchId) || !cluster.locate || !onElsewhere) {
        JoinHere(roomPlayer, matchId, onSuccess, onFailed);
        return;
    }
    std::weak_ptr<engine::NetworkObject> requester = roomPlayer != nullptr
                                                         ? roomPlayer->Object().weak_from_this()
                                                         : std::weak_ptr<engine::NetworkObject>();
    cluster.locate(matchId, [=, this](const std::string& address) {
        auto alive = requester.lock();
        if (roomPlayer != nullptr && (!alive || alive->IsDestroyed())) return;
        // The caller is sent on only if the room has not appeared here during the wait. An empty
        // address means that no server was named, and JoinHere answers for this one.
        if (!address.empty() && !IsRegistered(matchId)) {
            onElsewhere(address);
            return;
        }
        JoinHere(roomPlayer, matchId, onSuccess, onFailed);
    });
}

void MatchMaker::JoinHere(RoomPlayer* roomPlayer, const std::string& matchId,
                          const RoomCallback& onSuccess, const FailedCallback& onFailed) {
    // No room has a longer identifier; the refusal does not echo it back.
    if (CharacterCount(matchId) > MaxMatchIdLength) {
        Call(onFailed, std::string(RoomNotFound));
        return;
    }
    Registration* entry = Registered(matchId, RoomNotFoundPrefix, true, onFailed);
    if (entry == nullptr) return;
    RoomPtr room = entry->room;
    if (room->HasMember(roomPlayer)) {
        Call(onFailed, std::string(PlayerAlreadyExistInRoom));
        return;
    }
    if (room->roomAvailability == RoomAvailability::Full) {
        Call(onFailed, std::string(RoomIsFull));
        return;
    }
    if (room->roomStatus == RoomStatus::Playing) {
        Call(onFailed, std::string(GameHasAllReadyPlaying));
        return;
    }
    // Done only after every refusal above, so a player whose join is refused keeps the room it is
    // in.
    LeaveOtherRooms(roomPlayer, matchId);
    room->AddPlayer(roomPlayer);
    NoteMember(room, roomPlayer);
    const engine::ConnectionId connection = ConnectionOf(roomPlayer);
    engine::Log::Event("room.joined", {{"room", room->matchId}, {"connection", connection}},
                       "Connection {} joined room {}.", connection, room->matchId);
    // A join counts as a sign of life and restarts the silence count.
    entry->lastHeard = engine::World::Current().Time();
    // Sent after AddPlayer, so that the member list in the notice is the new one.
    NotifyMembers(room);
    Call(onSuccess, room);
}

// Takes the player out of its rooms except the one named keepMatchId, using the player's own list
// instead of searching all rooms. Entries that no longer hold are removed on the way.
void MatchMaker::LeaveOtherRooms(RoomPlayer* roomPlayer, std::string_view keepMatchId) {
    if (roomPlayer == nullptr) return;
    std::vector<RoomPtr> earlier;
    std::erase_if(roomPlayer->_memberRooms, [&](const std::weak_ptr<Room>& entry) {
        RoomPtr room = entry.lock();
        // Dropped rooms, and rooms the player has left since.
        if (!room || FindRoom(room->matchId) != room || !room->HasMember(roomPlayer)) return true;
        if (room->matchId != keepMatchId) earlier.push_back(room);
        return false;
    });
    // A second pass, because RemoveMember edits the player's list through ForgetMember and must
    // not do so while that list is being walked.
    for (const RoomPtr& room : earlier) RemoveMember(room, roomPlayer);
}

// ---- colours, leaving, listing ----------------------------------------------

void MatchMaker::SelectColor(RoomPlayer* roomPlayer, const std::string& matchId,
                             RoomPlayerColor color, const RoomCallback& onSuccess,
                             const FailedCallback& onFailed) {
    Registration* entry = Registered(matchId, RoomNotFound, false, onFailed);
    if (entry == nullptr) return;
    const RoomPtr room = entry->room;
    // An outsider learns nothing of the room and its members hear nothing.
    if (!room->HasMember(roomPlayer)) {
        Call(onFailed, std::string(RoomNotFound));
        return;
    }
    room->SetPlayerColor(roomPlayer, color);
    NotifyMembers(room);
    Call(onSuccess, room);
}

void MatchMaker::LeftRoom(RoomPlayer* roomPlayer, const std::string& matchId,
                          const DoneCallback& onSuccess, const FailedCallback& onFailed) {
    Registration* entry = Registered(matchId, RoomNotFound, false, onFailed);
    if (entry == nullptr) return;
    // A counted reference of its own: when the last member leaves, DropRoom erases the
    // registration that entry points to, while the room is still in use.
    const RoomPtr room = entry->room;
    if (roomPlayer != nullptr) roomPlayer->matchId = std::string();
    // An outsider only clears its own identifier: the room and its members
    // are left alone.
    if (room->HasMember(roomPlayer)) RemoveMember(room, roomPlayer);
    Call(onSuccess);
}

void MatchMaker::GetAllRooms(const RoomsCallback& onSuccess, const FailedCallback&) {
    // Whole rooms, boards included, made an answer some 2.65 kB a room: a
    // few bytes of request bought 60 to 140 times as many in answer.
    // Only rooms still waiting can be listed: those whose game has begun
    // are let go from the waiting list here, once.
    std::erase_if(_waitingRooms, [](const RoomPtr& room) {
        return !room || room->roomStatus != RoomStatus::Waiting;
    });
    auto hasPlace = [](const RoomPtr& room) {
        return room->roomAvailability == RoomAvailability::Empty;
    };
    // Pairs of hosting time and room, so that rooms of several servers can be put in one order.
    std::vector<std::pair<std::int64_t, RoomPtr>> others;
    if (cluster.otherRooms) others = cluster.otherRooms();
    if (others.empty() && limits.roomListMax > 0) {
        // A bounded answer keeps the newest rooms: copied from the newest
        // back until it is full, the rest not even copied.
        std::vector<RoomPtr> newest;
        std::size_t found = 0;
        for (auto it = _waitingRooms.rbegin(); it != _waitingRooms.rend(); ++it) {
            if (!hasPlace(*it)) continue;
            // With a limit of 2 and open rooms hosted in the order A, B, C, D, the walk takes D
            // and C; B raises found to 3 and ends it. Reversed below, the answer is C, D.
            if (++found > limits.roomListMax) break;
            newest.push_back(WithoutBoard(*it));
        }
        // found passes the limit only when a further open room was left out, so a list that fits
        // exactly is not counted as a limit hit.
        if (found > limits.roomListMax) {
            if (engine::ServerStats* stats = engine::CurrentServerStats())
                engine::ServerStats::Add(stats->limitHits, "room_list_size");
        }
        std::reverse(newest.begin(), newest.end());
        Call(onSuccess, newest);
        return;
    }
    std::vector<RoomPtr> open;
    for (const RoomPtr& room : _waitingRooms) {
        if (hasPlace(room)) open.push_back(WithoutBoard(room));
    }
    if (!others.empty()) {
        // A cluster's list: this server's rooms and the others', newest first.
        std::vector<std::pair<std::int64_t, RoomPtr>> all = std::move(others);
        for (const RoomPtr& room : open) all.emplace_back(HostedAt(room->matchId), room);
        // Stable, so rooms with equal times keep their order, those of the other servers first.
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        if (limits.roomListMax > 0 && all.size() > limits.roomListMax) {
            // Cut after sorting, so it is the oldest rooms that drop out.
            all.resize(limits.roomListMax);
            if (engine::ServerStats* stats = engine::CurrentServerStats())
                engine::ServerStats::Add(stats->limitHits, "room_list_size");
        }
        open.clear();
        for (auto& [at, room] : all) open.push_back(std::move(room));
        Call(onSuccess, open);
        return;
    }
    // Reached only without a size limit and without rooms from other servers: the open rooms in
    // hosting order.
    Call(onSuccess, open);
}

// ---- the game ---------------------------------------------------------------

void MatchMaker::BeginGame(RoomPlayer* roomPlayer, const std::string& matchId,
                           const FailedCallback& onFailed) {
    Registration* entry = Registered(matchId, RoomNotFound, false, onFailed);
    if (entry == nullptr) return;
    const RoomPtr room = entry->room;
    // Before any test of the room's state, so that an outsider learns nothing of it.
    if (roomPlayer == nullptr || room->roomHost.Get() != roomPlayer ||
        !room->HasMember(roomPlayer)) {
        Call(onFailed, std::string(RoomIsNotReady));
        return;
    }
    if (room->roomStatus == RoomStatus::Playing) {
        Call(onFailed, std::string(GameAlreadyStarted));
        return;
    }
    // A member whose connection is gone cannot play: the room is not ready.
    const bool everyoneHere = std::all_of(
        room->roomPlayers.begin(), room->roomPlayers.end(),
        [](const auto& member) { return GamePlayerOf(member.roomPlayer.Get()) != nullptr; });
    // Tested before the colours, so a host waiting for a second player hears that the room is not
    // ready, not that a colour is missing.
    if (room->roomAvailability != RoomAvailability::Full || !everyoneHere) {
        Call(onFailed, std::string(RoomIsNotReady));
        return;
    }
    const bool colorsChosen =
        std::all_of(room->roomPlayers.begin(), room->roomPlayers.end(),
                    [](const auto& member) { return IsPlayableColor(member.roomPlayerColor); });
    if (!colorsChosen) {
        Call(onFailed, std::string(SomePlayerNotSelectColor));
        return;
    }
    engine::NetworkManager* net = engine::NetworkManager::Current();
    if (net == nullptr) return;

    if (engine::ServerStats* stats = engine::CurrentServerStats()) ++stats->gamesBegun;
    {
        fmt::memory_buffer connections;
        for (const Room::Players& member : room->roomPlayers) {
            if (connections.size() != 0) connections.push_back(' ');
            fmt::format_to(std::back_inserter(connections), "{}",
                           ConnectionOf(member.roomPlayer.Get()));
        }
        const std::string_view list(connections.data(), connections.size());
        engine::Log::Event("game.begun", {{"room", room->matchId}, {"connections", list}},
                           "Game in room {} began (connections {}).", room->matchId, list);
    }
    // Each member is told right after its own balls exist.
    const std::vector<Room::Players> members = room->roomPlayers;
    std::vector<RoomGameMember> gameMembers;
    // Filled in the order of members, because the callback below uses the index it is given to
    // pick the player from that list.
    for (const Room::Players& member : members) {
        gameMembers.push_back({GamePlayerOf(member.roomPlayer.Get()), member.roomPlayerColor});
    }
    const SpawnedRoomGame game = SpawnRoomGame(
        *net, room, {turnManager, ballSelector, playerBalls}, gameMembers, [&](std::size_t i) {
            members[i].roomPlayer.Get()->Send(&RoomPlayer::TargetBeginGame, room);
        });
    // A room whose game began is listed no more.
    if (room->roomStatus != RoomStatus::Waiting) ForgetWaiting(room);
    // The game ends before any member can ask for anything else of its room.
    if (game.turnManager != nullptr) {
        // Holds the room weakly, so the turn manager does not keep a dropped room alive, and looks
        // the match maker up when the game ends, as it may be gone by then. If either is missing,
        // nothing happens.
        game.turnManager->onGameFinished = [weak = std::weak_ptr<Room>(room)] {
            MatchMaker* matchMaker = MatchMaker::Singleton();
            if (RoomPtr finished = weak.lock(); finished && matchMaker != nullptr)
                matchMaker->FinishRoom(finished);
        };
    }
}

// ---- scene ------------------------------------------------------------------

void RegisterMatchMakerTemplate(engine::NetworkManager& manager) {
    // Has to run before SpawnMatchMaker, which spawns by this same template name.
    manager.RegisterTemplate(
        std::string(MatchMaker::TemplateName),
        [](engine::NetworkObject& object) { object.AddComponent<MatchMaker>(); });
}

MatchMaker* SpawnMatchMaker(engine::NetworkManager& manager) {
    auto object = manager.SpawnFromTemplate(MatchMaker::TemplateName);
    // Null when nothing could be spawned, so callers must check the result.
    return object ? object->GetComponent<MatchMaker>() : nullptr;
}

}  // namespace ballfall
