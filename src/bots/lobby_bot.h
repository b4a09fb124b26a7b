#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "matchmaking/room.h"
#include "offline/computer_level.h"
#include "offline/opponent_search.h"

namespace engine {
class World;
}

namespace ballfall {

// Plays online games in a client world the way a player would, through the
// lobby protocol and the game player's commands only: finds a room (hosts
// one, joins the first listed one, or, by room list, joins a listed room and
// hosts when none is listed), picks a colour, begins (as host, once the room
// is full and every member has a colour), reports ready when the game
// begins, and at each turn of its own drops one of its shown, undropped
// balls, until the game's result arrives; then the next game, `games` in all. It
// takes over the world's LobbyView and the current-player and result hooks
// of its OnlineGameView. Used by the ballfall-bot tool (also as a load generator,
// many bots to a process) and by tests.
class LobbyBot {
public:
    enum class Role {
        Host,  // always hosts a room
        Join,  // lists rooms until one is listed, joins it (or joins the room
               // `roomToJoin` names, without listing)
        List,  // lists rooms: joins one if listed, otherwise hosts
        Idle,  // connects and does nothing (a load of idle lobby connections)
    };

    struct Options {
        Role role = Role::Host;
        std::string roomName = "Bot";
        // The colour asked for; when another member has it, the first free one.
        RoomPlayerColor color = RoomPlayerColor::Purple;
        // Seconds between room list requests (joiner) and between drops.
        double listInterval = 0.5;
        double dropInterval = 0.2;
        // Games to play before Finished(); 0 or less: no end.
        std::int32_t games = 1;
        // List role: a bot still alone in its room after this many seconds
        // leaves it and lists again (two bots that listed at the same moment
        // both host; this pairs them up).
        double hostPatience = 3.0;
        // A drop whose ball is not seen moving within this time is counted
        // as unanswered.
        double answerTimeout = 5.0;
        // When Update could not do what was due (a joiner whose partner has
        // no room yet, an own turn with no ball of its own shown yet), the
        // bot looks again after this long, or sooner when a message comes.
        double retryInterval = 0.05;
        // Keep the event lines for TakeEvents (off for many bots at once).
        bool recordEvents = true;
        // Join role: when set, the identifier of the room to join, empty
        // while there is none yet (a partner bot's HostedMatchId). Pairs of
        // bots then meet without the room list, so that a load run measures
        // the games rather than the lobby.
        std::function<std::string()> roomToJoin = {};
        // How the bot chooses its drop: unset, its shown ball in the lowest
        // column (cheap, for load runs); otherwise as the computer opponent of
        // that level does, on the board as the bot has seen it. Hard searches
        // within `searchLimits` inside the bot's frame.
        std::optional<ComputerLevel> level = std::nullopt;
        SearchLimits searchLimits = {};
    };

    // One player of the finished game, as the result told it.
    struct Score {
        RoomPlayerColor color = RoomPlayerColor::None;
        std::int32_t score = 0;
        bool operator==(const Score&) const = default;
    };

    // What the bot saw over all its games. Latencies in seconds, measured on
    // the time given to Update: a drop's is from the frame that sends
    // CmdFallBall to the first frame that sees the dropped ball's replicated
    // isMoved set; a lobby request's (CmdGetAllRooms, CmdHostRoom,
    // CmdJoinRoom) from the frame that sends it to the frame whose received
    // call answers it (the room list, the joined room or CatchError).
    struct Stats {
        std::int32_t gamesFinished = 0;
        std::map<std::string, std::int32_t> refusals;  // error code -> count
        std::vector<double> dropLatencies;
        std::vector<double> lobbyLatencies;
        std::int32_t unansweredDrops = 0;
        std::int32_t hostsAbandoned = 0;
    };

    LobbyBot(engine::World& world, Options options);
    LobbyBot(const LobbyBot&) = delete;
    LobbyBot& operator=(const LobbyBot&) = delete;

    // The time (seconds) that answers arriving in the coming world step are
    // stamped with; call before the step.
    void SetTime(double now) { _now = now; }
    // One frame of the bot at time `now` (seconds), after the world's step;
    // runs in the world's scope.
    void Update(double now);

    // The earliest time (seconds, on Update's clock) at which Update has
    // something to do that no arriving message brings: the next room list
    // or host request, the next drop, a drop's answer timeout, a lonely
    // host's patience. Infinity when only a message can move the bot on.
    // Read after Update; a loop that waits on the bot's connection steps
    // the bot at this time or when something arrives, whichever is first.
    [[nodiscard]] double NextWake(double now) const;

    // Every game asked for has ended (never, for games <= 0).
    [[nodiscard]] bool Finished() const {
        return _options.games > 0 && _stats.gamesFinished >= _options.games;
    }
    // A game of this bot's is running.
    [[nodiscard]] bool Playing() const { return _phase == Phase::Playing; }
    // The final scores of the last game, in the server's player order.
    [[nodiscard]] const std::vector<Score>& Result() const { return _result; }
    // The bot's own colour in the last game (as the result names it).
    [[nodiscard]] RoomPlayerColor OwnColor() const { return _ownColor; }
    [[nodiscard]] const Stats& GetStats() const { return _stats; }
    // The identifier of the room this bot waits in for a second player,
    // empty when it is not waiting in one.
    [[nodiscard]] const std::string& HostedMatchId() const { return _waitingIn; }
    // "final Purple 230 Red 180" and "outcome win" (or "lose", "draw").
    [[nodiscard]] std::string FinalLine() const;
    [[nodiscard]] std::string OutcomeLine() const;
    // The running game as the bot has seen it, in the form the computer
    // opponent searches, the bot as player 0 and to move; nullopt before a
    // game has begun. Scores are left at 0: only the lead to come matters.
    [[nodiscard]] std::optional<SearchGame> SeenGame() const;
    // What has happened so far, one line per event (for --verbose).
    [[nodiscard]] std::vector<std::string> TakeEvents();

private:
    enum class Phase { Finding, InRoom, Playing };

    void OnRoom(const Room& room);
    void OnRooms(const std::vector<RoomPtr>& rooms);
    void OnBegin();
    void OnError(const std::string& code);
    void OnFinish();
    void Host();
    void AskRooms();
    void JoinNamedRoom();
    void Answered();
    void StartNextGame();
    void Event(std::string text);
    void CheckDrop(double now);
    // The net id of the bot's shown, undropped ball in the lowest column
    // (and that column), or 0 when there is none.
    [[nodiscard]] std::uint64_t AvailableBall(std::int32_t& column) const;
    // The bot's undropped ball in `column` (0 when there is none).
    [[nodiscard]] std::uint64_t BallInColumn(std::int32_t column) const;
    // The column the bot's level chooses (-1 when the board is not known).
    [[nodiscard]] std::int32_t LevelColumn();
    void KeepBoard(std::int32_t width, std::int32_t height, const GridList& grids);
    // The cells a fall changed, into the kept board.
    void KeepCells(const GridList& cells);

    engine::World& _world;
    Options _options;
    Phase _phase = Phase::Finding;
    bool _requestOut = false;  // a host, join or list request awaits its answer
    bool _colorAsked = false;
    bool _beginAsked = false;
    bool _leaveAsked = false;
    bool _roomFull = false;
    bool _ownTurn = false;
    double _now = 0.0;
    double _requestSent = 0.0;
    double _nextList = 0.0;
    double _nextDrop = 0.0;
    double _aloneSince = 0.0;
    std::uint64_t _pendingBall = 0;
    double _dropSent = 0.0;
    RoomPlayerColor _ownColor = RoomPlayerColor::None;
    std::string _waitingIn;
    std::vector<Score> _result;
    std::vector<std::string> _events;
    Stats _stats;
    // The board of the running game as last received (own cells), and its
    // portals in placement order as the game began.
    GridList _grids;
    std::int32_t _width = 0;
    std::int32_t _height = 0;
    std::vector<Vec2> _portalOrder;
};

// The q-quantile (0..1) of `samples` (sorted in place), 0 when empty.
[[nodiscard]] double Quantile(std::vector<double>& samples, double q);

}  // namespace ballfall
