#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/routines.h"
#include "matchmaking/room.h"

namespace engine {
class World;
}

namespace ballfall {

class PlayerManager;

// The client's way back after its connection drops: it keeps the resume
// token that the server gave its player object, and when the connection is
// lost it connects again by itself, a few times with growing waits, and
// presents the token on its new player object. When the server gives the
// seat back, the pages are rebuilt from the room and the client's player
// object, room and game come back as they stand on the server; when the
// tries run out or the token is refused, `gaveUp` runs (the place for the
// lost-connection message) and the client goes on as a new player.
//
// A client world service, made by ConnectSeatResumer.
class SeatResumer {
public:
    // Waits before the tries: 0.5 s, then doubling (0.5 + 1 + 2 + 4 + 8); no
    // try starts once the server's grace period since the loss is over.
    static constexpr int MaxTries = 5;
    static constexpr float FirstWaitSeconds = 0.5f;

    enum class State {
        Idle,        // connected (or never was), nothing to resume
        Waiting,     // lost; the next try starts after a wait
        Connecting,  // a try is connecting
        Claiming,    // connected again; the token is on its way
        Returning,   // the seat is given back; the old player object comes next
    };

    explicit SeatResumer(engine::World& world);
    SeatResumer(const SeatResumer&) = delete;
    SeatResumer& operator=(const SeatResumer&) = delete;

    [[nodiscard]] static SeatResumer* Current();

    [[nodiscard]] State GetState() const { return _state; }
    // True from the loss of a connection until the seat is back or given up.
    [[nodiscard]] bool IsResuming() const { return _state != State::Idle; }
    [[nodiscard]] bool HasToken() const { return !_token.empty(); }
    [[nodiscard]] const std::string& Token() const { return _token; }
    // Tries made since the connection was lost.
    [[nodiscard]] int Tries() const { return _tries; }

    // Hooks for the pages; empty ones do nothing.
    std::function<void()> reconnecting;  // the connection was lost: trying
    std::function<void()> resumed;       // the seat is back, objects and all
    std::function<void()> gaveUp;        // no way back: a new player now, or none
    // The seat is given back: rebuild the pages from the room (the lobby
    // page sets ResumePageSwitch here).
    std::function<void(const Room& room, bool inGame)> seatResumed;

    // From the player manager's calls.
    // A new token; with the server's grace period (seconds; 0 or less:
    // keep the one known, at first DefaultGraceSeconds).
    void SetToken(std::string token, std::int32_t graceSeconds = 0);
    static constexpr double DefaultGraceSeconds = 20.0;
    void LocalPlayerStarted(PlayerManager& player);
    void SeatResumed(const Room& room, bool inGame);
    void Refused();
    // From the connection: it ended by itself.
    void ConnectionEnded(bool wasConnected);

private:
    void ScheduleTry();
    void Try();
    // The last try's connection was closed by the server on purpose, for a
    // reason that trying again does not change.
    [[nodiscard]] bool ClosedOnPurpose() const;
    void GiveUp();
    static engine::Routine TryLater(float seconds, SeatResumer* resumer);

    engine::World& _world;
    State _state = State::Idle;
    std::string _token;
    // The token of the new player object met while claiming: the one to
    // keep when the seat is refused.
    std::string _freshToken;
    double _graceSeconds = DefaultGraceSeconds;
    // World time at which the connection was lost.
    double _lostAt = 0.0;
    int _tries = 0;
    engine::RoutineHost _routines;
    engine::RoutineHandle _next;
};

// The client world's seat resumer, made when absent, and hooked to the
// world's networking layer when it has one (call again once it has).
SeatResumer& ConnectSeatResumer(engine::World& world);

}  // namespace ballfall
