#pragma once

#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/clock.h"
#include "engine/net/sync_field.h"
#include "engine/routines.h"
#include "engine/text_hash.h"
#include "matchmaking/room.h"
#include "matchmaking/room_bytes.h"

namespace engine {
class NetworkManager;
}

namespace ballfall {

class PlayerBall;
class RoomPlayer;

// The server's registry of rooms: hosting, joining, colours, leaving, the
// list of joinable rooms, and the begin of a room's game (its turn manager,
// selector and balls). One networked object of the server's scene, seen by
// every client (no match component); it replicates nothing and its client
// copies do nothing.
//
// Every operation runs at once and answers through its callbacks: exactly one
// of `onSuccess` / `onFailed` (BeginGame calls `onFailed` or nothing), each
// skipped when empty. `onFailed` gets one of the error codes below.
//
// Requests about a room act for its members only: a player whose identifier
// names a room it is not in (a refused join leaves it set) cannot choose a
// colour there, begin its game or make its members be told of anything.
class MatchMaker : public engine::NetComponent {
public:
    static constexpr std::string_view NetTypeName = "MatchMaker";
    static constexpr std::string_view TemplateName = "MatchMaker";

    // Error codes, sent to the requesting client unchanged.
    static constexpr std::string_view DuplicatedMatchId = "MatchMaker_DuplicatedMatchId";
    // JoinRoom appends the identifier it was given (after the space).
    static constexpr std::string_view RoomNotFoundPrefix = "MatchMaker_RoomNotFound ";
    static constexpr std::string_view RoomNotFound = "MatchMaker_RoomNotFound";
    static constexpr std::string_view MatchIdNotFound = "MatchMaker_MatchIdNotFound";
    static constexpr std::string_view PlayerAlreadyExistInRoom =
        "MatchMaker_PlayerAlreadyExistInRoom";
    static constexpr std::string_view RoomIsFull = "MatchMaker_RoomIsFull";
    static constexpr std::string_view GameHasAllReadyPlaying = "MatchMaker_GameHasAllReadyPlaying";
    static constexpr std::string_view NoAvailableRoomFound = "MatchMaker_NoAvailableRoomFound";
    static constexpr std::string_view GameAlreadyStarted = "MatchMaker_GameAlreadyStarted";
    static constexpr std::string_view RoomIsNotReady = "MatchMaker_RoomIsNotReady";
    static constexpr std::string_view SomePlayerNotSelectColor =
        "MatchMaker_SomePlayerNotSelectColor";
    // A room that cannot be made: a blank match identifier, or an identifier
    // or name longer than the bounds below.
    static constexpr std::string_view RoomCreateProblem = "MatchMaker_RoomCreateProblem";
    // The player hosted more rooms in the last minute than the server allows.
    static constexpr std::string_view TooManyRoomsHosted = "MatchMaker_TooManyRoomsHosted";
    // The server is shutting down: it hosts no new rooms, and tells the
    // players still connected when it goes.
    static constexpr std::string_view ServerShuttingDown = "MatchMaker_ServerShuttingDown";

    // The operator's bounds on the lobby; 0 turns a bound off, as for a
    // match maker made in code. The server program sets the documented
    // defaults (ServerOptions).
    struct Limits {
        // Rooms one connection may host in any 60 s.
        std::size_t roomsPerPlayerPerMinute = 0;
        // Rooms in one room list answer (the newest ones).
        std::size_t roomListMax = 0;
        // Room list answers per connection: a burst of this many, then this
        // many a second; requests beyond go unanswered (the lobby asks every
        // 5 s and when it opens).
        double listAnswerBurst = 3;
        double listAnswersPerSecond = 3;
    };

    // The longest match identifier and room name taken, in characters
    // (Unicode code points). Every room travels in each list answer, so one
    // client's long name would make every answer holding it large (or, past
    // 64 KiB, unwritable) for everyone.
    static constexpr std::size_t MaxMatchIdLength = 32;
    static constexpr std::size_t MaxRoomNameLength = 32;
    // The number of characters of a UTF-8 text (a stray byte counts as one).
    [[nodiscard]] static std::size_t CharacterCount(std::string_view text);

    using RoomCallback = std::function<void(const RoomPtr& room)>;
    using RoomsCallback = std::function<void(const std::vector<RoomPtr>& rooms)>;
    using DoneCallback = std::function<void()>;
    using FailedCallback = std::function<void(const std::string& errorCode)>;

    // The registry, in hosting order; both lists change together. Kept on
    // the server only: clients learn about rooms through the room player's
    // calls (a replicated copy would send every hosted room, about 2.6 kB
    // with its board, to every connected client, and the whole registry to
    // each one that connects). Double-ended, because rooms mostly go in the
    // order they came (games of about the same length): taking one out
    // moves the entries on its shorter side, a few near the front, where a
    // vector moved the thousands behind it at every game's end.
    std::deque<RoomPtr> _rooms;
    std::deque<std::string> _matchIds;
    // The registry's rooms whose game has not begun, in hosting order: the
    // rooms a room list may show (those with a free place). A room leaves
    // it with the registry, when its game begins, or at the next list once
    // its status is no longer Waiting (a room never waits again), so that a
    // list walks the few waiting rooms, not the thousands playing.
    std::deque<RoomPtr> _waitingRooms;
    // The templates of a game's objects; ball templates by colour value.
    std::string turnManager;
    std::string ballSelector;
    std::array<std::string, 4> playerBalls;
    Limits limits;
    // False while the server drains: hosting is refused with ServerShuttingDown.
    bool acceptingRooms = true;

    // The other servers of a cluster, when this one belongs to one (the
    // server program fills it in from its directory; empty: alone). Every
    // answer comes on the main thread, in a later step.
    struct Cluster {
        using Claimed = std::function<void(bool free)>;
        using Located = std::function<void(const std::string& address)>;
        // Claims an identifier across the cluster; `answer(true)` when no
        // other server holds it (also when the directory cannot be asked).
        std::function<void(const std::string& matchId, Claimed answer)> claim;
        // Where another server serves the room ("HOST:PORT"), or "".
        std::function<void(const std::string& matchId, Located answer)> locate;
        // The other servers' waiting rooms with a free place, newest first,
        // each with its hosting time (ms since the epoch). Their records
        // carry no board, and members without references.
        std::function<std::vector<std::pair<std::int64_t, RoomPtr>>()> otherRooms;
        // A room of this server left the registry.
        std::function<void(const std::string& matchId)> dropped;
    };
    Cluster cluster;
    using ElsewhereCallback = std::function<void(const std::string& address)>;

    MatchMaker();
    ~MatchMaker() override;

    // The server's live match maker, or null.
    [[nodiscard]] static MatchMaker* Singleton();

    // A second match maker on a server destroys itself.
    void OnStartServer() override;
    void OnStopServer() override;

    void HostRoom(RoomPlayer* roomPlayer, const std::string& roomName, const std::string& matchId,
                  const RoomCallback& onSuccess = {}, const FailedCallback& onFailed = {});
    // In a cluster, a room served by another server answers `onElsewhere`
    // with that server's address instead (when given).
    void JoinRoom(RoomPlayer* roomPlayer, const std::string& matchId,
                  const RoomCallback& onSuccess = {}, const FailedCallback& onFailed = {},
                  const ElsewhereCallback& onElsewhere = {});
    void SelectColor(RoomPlayer* roomPlayer, const std::string& matchId, RoomPlayerColor color,
                     const RoomCallback& onSuccess = {}, const FailedCallback& onFailed = {});
    void LeftRoom(RoomPlayer* roomPlayer, const std::string& matchId,
                  const DoneCallback& onSuccess = {}, const FailedCallback& onFailed = {});
    // The rooms that can be joined: waiting, with a free place; at most
    // `limits.roomListMax` of them, each a copy without its board (the
    // board reaches a joiner with the join). An empty registry is an empty
    // list.
    // A copy of the room without its board (empty cells and portals): what
    // members who have the board already and the room list are sent.
    [[nodiscard]] static RoomPtr WithoutBoard(const RoomPtr& room);
    // Sets a room's board (cells and portals) aside while it lives, and
    // gives it back after: a room written meanwhile (a change told to its
    // members, who have the board) travels as WithoutBoard's copy would,
    // with no copy made. Only for a write of the room within one operation.
    class BoardSetAside {
    public:
        explicit BoardSetAside(Room& room);
        ~BoardSetAside();
        BoardSetAside(const BoardSetAside&) = delete;
        BoardSetAside& operator=(const BoardSetAside&) = delete;

    private:
        Room& _room;
        GridList _grids;
        std::vector<Vec2> _portals;
    };
    void GetAllRooms(const RoomsCallback& onSuccess = {}, const FailedCallback& onFailed = {});
    // Only the room's host may begin its game; anyone else is refused as
    // not ready and nothing happens.
    void BeginGame(RoomPlayer* roomPlayer, const std::string& matchId,
                   const FailedCallback& onFailed = {});

    // Removes `roomPlayer` from every room it is a member of other than the
    // one named `keepMatchId`, as a departure from each: the next member
    // becomes host, an emptied room is dropped, a running game ends.
    void LeaveOtherRooms(RoomPlayer* roomPlayer, std::string_view keepMatchId);

    // A member of a room sent a lobby request: its room is not silent.
    void Heard(const RoomPlayer& roomPlayer);
    // Closes the rooms out of play whose members have all been silent for
    // the silent-room limit (OnlineLimits): each member departs. Runs by
    // itself every SilentRoomSweepSeconds.
    void CloseSilentRooms();
    static constexpr float SilentRoomSweepSeconds = 10.0f;

    // The first registered room with this identifier, or null.
    [[nodiscard]] RoomPtr FindRoom(std::string_view matchId) const;
    // Registered rooms whose game runs.
    [[nodiscard]] std::size_t RunningGames() const;
    // When a registered room was hosted (ms since the epoch); 0 if unknown.
    [[nodiscard]] std::int64_t HostedAt(std::string_view matchId) const;

private:
    // What the match maker keeps of a registered room beside the registry
    // lists, found by the room's identifier with one lookup.
    struct Registration {
        RoomPtr room;
        // When it was hosted (ms since the epoch; 0 if unknown).
        std::int64_t hostedAt = 0;
        // World time of the last request from a member; none until one is
        // noted (the silent-room sweep starts counting then).
        std::optional<double> lastHeard;
    };
    [[nodiscard]] bool IsRegistered(std::string_view matchId) const;
    [[nodiscard]] Registration* FindRegistration(std::string_view matchId);
    // The registration of the room `matchId` names; null, after `onFailed`
    // got `notRegistered` (followed by the identifier when `withId`; or
    // MatchIdNotFound when no room goes with the identifier), when there is
    // none. The code's text is made only for a refusal.
    [[nodiscard]] Registration* Registered(const std::string& matchId,
                                           std::string_view notRegistered, bool withId,
                                           const FailedCallback& onFailed);
    void DropRoom(const RoomPtr& room);
    // Takes the room out of the waiting rooms, if it is there.
    void ForgetWaiting(const RoomPtr& room);
    // The room's game has ended: its members are in no room any more (their
    // identifiers cleared) and the room leaves the registry.
    void FinishRoom(const RoomPtr& room);
    // Member departure bookkeeping shared by LeftRoom and LeaveOtherRooms.
    void RemoveMember(const RoomPtr& room, RoomPlayer* roomPlayer);
    static void NotifyMembers(const RoomPtr& room);
    void Register(const RoomPtr& room);
    static void NoteMember(const RoomPtr& room, RoomPlayer* roomPlayer);
    static void ForgetMember(const RoomPtr& room, RoomPlayer* roomPlayer);
    // False (and notes the host) when the connection hosted its limit of
    // rooms in the last minute.
    bool MayHost(engine::ConnectionId connection);
    // The registration half of HostRoom, once the identifier is known free.
    void CompleteHost(RoomPlayer* roomPlayer, const std::string& roomName,
                      const std::string& matchId, const RoomCallback& onSuccess,
                      const FailedCallback& onFailed);
    // The local half of JoinRoom.
    void JoinHere(RoomPlayer* roomPlayer, const std::string& matchId, const RoomCallback& onSuccess,
                  const FailedCallback& onFailed);

    // The lookup beside the registry lists, so that a lobby request costs
    // the same with thousands of rooms as with one: rooms by identifier. The
    // rooms each player was made a member of are kept on its room player.
    engine::TextMap<Registration> _roomById;
    // When each connection hosted its rooms of the last minute (game time).
    std::unordered_map<engine::ConnectionId, std::deque<engine::Micros>> _hostTimes;
    static engine::Routine SweepSilentRooms(MatchMaker* matchMaker);
    engine::RoutineHost _routines;
};

// Registers the match maker's template (both ends).
void RegisterMatchMakerTemplate(engine::NetworkManager& manager);
// Server: spawns the scene's match maker; null when the server is not active.
MatchMaker* SpawnMatchMaker(engine::NetworkManager& manager);

}  // namespace ballfall
