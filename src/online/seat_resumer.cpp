#include "online/seat_resumer.h"

#include <utility>

#include "engine/log.h"
#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "online/player_manager.h"

namespace ballfall {

SeatResumer::SeatResumer(engine::World& world) : _world(world), _routines(world.Routines()) {}

SeatResumer* SeatResumer::Current() {
    engine::World* world = engine::World::TryCurrent();
    return world ? world->FindService<SeatResumer>() : nullptr;
}

SeatResumer& ConnectSeatResumer(engine::World& world) {
    auto* resumer = world.FindService<SeatResumer>();
    if (resumer == nullptr) resumer = &world.EmplaceService<SeatResumer>(world);
    if (auto* net = world.FindService<engine::NetworkManager>()) {
        net->clientDisconnected = [resumer](bool wasConnected) {
            resumer->ConnectionEnded(wasConnected);
        };
    }
    return *resumer;
}

void SeatResumer::ConnectionEnded(bool wasConnected) {
    switch (_state) {
        case State::Idle:
            if (!wasConnected || _token.empty()) return;
            engine::Log::Info("Connection lost: reconnecting to resume the seat.");
            _tries = 0;
            _lostAt = _world.Time();
            _state = State::Waiting;
            if (reconnecting) reconnecting();
            ScheduleTry();
            return;
        case State::Waiting:
            return;
        case State::Connecting:
        case State::Claiming:
        case State::Returning:
            // The server closed this try on purpose (it shuts down, it
            // kicked the client): the seat is not to be had from it.
            if (ClosedOnPurpose()) {
                GiveUp();
                return;
            }
            // This try failed (or its connection dropped at once): the
            // token is still good while the seat is held.
            ScheduleTry();
            return;
    }
}

bool SeatResumer::ClosedOnPurpose() const {
    const auto* net = _world.FindService<engine::NetworkManager>();
    if (net == nullptr) return false;
    const engine::CloseReason reason = net->ClientCloseReason();
    // A full server may have room again within the grace period.
    return reason != engine::CloseReason::None && reason != engine::CloseReason::ServerFull;
}

void SeatResumer::ScheduleTry() {
    const float wait = FirstWaitSeconds * static_cast<float>(1 << _tries);
    if (_tries >= MaxTries || _world.Time() + wait - _lostAt >= _graceSeconds) {
        GiveUp();
        return;
    }
    _state = State::Waiting;
    ++_tries;
    _next.Stop();
    _next = _routines.Start(TryLater(wait, this));
}

engine::Routine SeatResumer::TryLater(float seconds, SeatResumer* resumer) {
    co_await engine::WaitSeconds{seconds};
    resumer->Try();
}

void SeatResumer::Try() {
    if (_state != State::Waiting) return;
    _state = State::Connecting;
    engine::Log::Info("Reconnecting, try {} of {}.", _tries, MaxTries);
    engine::World::Scope scope(_world);
    engine::NetworkManager* net = _world.FindService<engine::NetworkManager>();
    if (net == nullptr || !net->StartClient()) {
        ScheduleTry();
        return;
    }
    // Someone else connected again already: claim on the player it has.
    if (PlayerManager* player = PlayerManager::Singleton()) LocalPlayerStarted(*player);
}

void SeatResumer::GiveUp() {
    engine::Log::Info("Could not get the seat back.");
    _state = State::Idle;
    _token.clear();
    if (gaveUp) gaveUp();
}

void SeatResumer::SetToken(std::string token, std::int32_t graceSeconds) {
    if (graceSeconds > 0) _graceSeconds = graceSeconds;
    if (_state == State::Claiming) {
        _freshToken = std::move(token);
    } else {
        _token = std::move(token);
    }
}

void SeatResumer::LocalPlayerStarted(PlayerManager& player) {
    if (_state == State::Connecting) {
        _state = State::Claiming;
        // Held here: the new player's own token comes in right after.
        player.Send(&PlayerManager::CmdResumeSeat, _token);
    } else if (_state == State::Returning) {
        _state = State::Idle;
        _tries = 0;
        player.Send(&PlayerManager::CmdResync);
        engine::Log::Info("Seat resumed.");
        if (resumed) resumed();
    }
}

void SeatResumer::SeatResumed(const Room& room, bool inGame) {
    if (_state != State::Claiming) return;
    _state = State::Returning;
    _freshToken.clear();
    if (seatResumed) seatResumed(room, inGame);
}

void SeatResumer::Refused() {
    if (_state != State::Claiming) return;
    // The token that the new player object brought is the one to keep.
    _state = State::Idle;
    _tries = 0;
    _token = std::exchange(_freshToken, {});
    engine::Log::Info("The server did not give the seat back.");
    if (gaveUp) gaveUp();
}

}  // namespace ballfall
