#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "matchmaking/room.h"

namespace engine {
class World;
}

namespace ballfall {

// Plays one online game in a client world the way a player would, through
// the lobby protocol and the game player's commands only: hosts a room or
// joins the first listed one, picks a colour, begins (as host, once the room
// is full and every member has a colour), reports ready when the game begins,
// and drops one of its shown, undropped balls whenever it has one, until the
// game's result arrives. It takes over the world's LobbyView and the result
// hook of its OnlineGameView. Used by the ballfall-bot tool and by tests.
class LobbyBot {
public:
    enum class Role { Host, Join };

    struct Options {
        Role role = Role::Host;
        std::string roomName = "Bot";
        RoomPlayerColor color = RoomPlayerColor::Purple;
        // Seconds between room list requests (joiner) and between drops.
        double listInterval = 0.5;
        double dropInterval = 0.2;
    };

    // One player of the finished game, as the result told it.
    struct Score {
        RoomPlayerColor color = RoomPlayerColor::None;
        std::int32_t score = 0;
        bool operator==(const Score&) const = default;
    };

    LobbyBot(engine::World& world, Options options);
    LobbyBot(const LobbyBot&) = delete;
    LobbyBot& operator=(const LobbyBot&) = delete;

    // One frame of the bot at time `now` (seconds); runs in the world's scope.
    void Update(double now);

    [[nodiscard]] bool Finished() const { return _finished; }
    // The final scores in the server's player order.
    [[nodiscard]] const std::vector<Score>& Result() const { return _result; }
    // The bot's own colour in the game (as the result names it).
    [[nodiscard]] RoomPlayerColor OwnColor() const { return _ownColor; }
    // "final Purple 230 Red 180" and "outcome win" (or "lose", "draw").
    [[nodiscard]] std::string FinalLine() const;
    [[nodiscard]] std::string OutcomeLine() const;
    // What has happened so far, one line per event (for --verbose).
    [[nodiscard]] std::vector<std::string> TakeEvents();

private:
    void OnRoom(const Room& room);
    void OnRooms(const std::vector<RoomPtr>& rooms);
    void OnBegin();
    [[nodiscard]] std::int32_t AvailableColumn() const;

    Options _options;
    bool _hostAsked = false;
    bool _joinAsked = false;
    bool _colorAsked = false;
    bool _beginAsked = false;
    bool _playing = false;
    bool _finished = false;
    double _nextList = 0.0;
    double _nextDrop = 0.0;
    RoomPlayerColor _ownColor = RoomPlayerColor::None;
    std::vector<Score> _result;
    std::vector<std::string> _events;
};

}  // namespace ballfall
