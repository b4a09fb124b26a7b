#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/net/net_object.h"
#include "engine/routines.h"
#include "online/resume_token.h"

namespace engine {
class NetworkServer;
class World;
}  // namespace engine

namespace ballfall {

class PlayerManager;
struct OnlineLimits;

// The server's seats of players whose connection dropped. Every player
// object gets a resume token on its first connection. When the connection
// of a player who is in a room is lost, its seat is held for the grace
// period: the player object stays, seen by everyone else as before, and its
// game waits for it. A new connection that presents the token within the
// grace period gets the object back (NetworkServer::Reattach); once the
// period is over the player departs as if it had left. A token is good for
// one return: the returned player gets a new one.
//
// Resume requests cannot be used to probe for tokens or to flood: an honest
// client presents one token per new connection, so a connection whose
// requests are refused past a small budget is dropped with a logged reason,
// and past a budget of its network address in a minute, every refusal drops
// its connection.
//
// A server world service (EnableOnlineLimits makes it).
class SeatKeeper {
public:
    // Refused resume requests a connection may make; the next one drops it.
    static constexpr int MaxFailedResumesPerConnection = 2;
    // Refused resume requests from one network address in a window of
    // FailedResumeWindowSeconds; past it every further refused request from
    // there drops its connection at once until the window is over.
    static constexpr int MaxFailedResumesPerAddress = 20;
    static constexpr double FailedResumeWindowSeconds = 60.0;

    SeatKeeper(engine::World& world, engine::NetworkServer& server);
    ~SeatKeeper();
    SeatKeeper(const SeatKeeper&) = delete;
    SeatKeeper& operator=(const SeatKeeper&) = delete;

    // The current world's seat keeper, or null.
    [[nodiscard]] static SeatKeeper* Current();

    // A new token for the player, replacing its earlier one; empty when the
    // cryptographic source failed (the player then cannot resume).
    [[nodiscard]] std::string IssueToken(PlayerManager& player);
    // The player object is gone for good.
    void Forget(const PlayerManager& player);

    // The server's seat holder: holds the seat of a player in a room.
    bool Hold(engine::NetworkObject& player);
    // `fresh`, the new player object of a returning client, presents
    // `token`. The held player when the token names a held seat and its
    // secret matches; the seat is then no longer held. Null otherwise.
    [[nodiscard]] PlayerManager* Claim(PlayerManager& fresh, const std::string& token);
    // The player's room finished: a seat held for it has nothing left to
    // come back to, so it is let go now (its departure runs) rather than at
    // the end of its grace period; the player's return is then refused and
    // it goes on as a new player.
    void RoomFinished(PlayerManager& player);
    // Seats held now.
    [[nodiscard]] std::size_t HeldCount() const;
    // Seconds left of the player's held seat; 0 when it is not held.
    [[nodiscard]] double SecondsLeft(const PlayerManager& player) const;

private:
    struct Seat {
        engine::NetRef<PlayerManager> player;
        ResumeToken token;
        bool held = false;
        double releaseAt = 0.0;
        engine::RoutineHandle release;
    };

    // Refused resume requests of one address in its current window.
    struct AddressFailures {
        int count = 0;
        double since = 0.0;
    };

    // The address's refused requests in the current window (a fresh window
    // when the last one is over).
    AddressFailures& FailuresOf(const std::string& address);
    // Counts a refused request; drops the connection past either budget.
    void CountFailure(PlayerManager& fresh, const std::string& address);

    static engine::Routine ReleaseLater(float seconds, SeatKeeper* keeper, std::uint64_t seat);
    // Lets go of the seats whose grace period is over, a bounded number a
    // step, until none is left.
    static engine::Routine ReleaseDue(SeatKeeper* keeper);
    void QueueRelease(std::uint64_t seat);
    // A seat whose grace ended, and when (a seat held again since has
    // another end, and its own release).
    struct Due {
        std::uint64_t seat = 0;
        double releaseAt = 0.0;
    };
    // Whether another seat may be let go in this step (see
    // OnlineLimits::seatReleasesPerStep); counts it when so.
    [[nodiscard]] bool TakeReleaseTurn();
    void Release(std::uint64_t seat, std::string_view why = "its grace period is over");
    [[nodiscard]] double Grace() const;

    engine::World& _world;
    engine::NetworkServer& _server;
    std::unordered_map<std::uint64_t, Seat> _seats;
    std::unordered_map<const PlayerManager*, std::uint64_t> _seatOf;
    std::unordered_map<std::string, AddressFailures> _failuresByAddress;
    // Seats whose grace period is over, in the order it ended.
    std::deque<Due> _due;
    bool _releasing = false;  // ReleaseDue runs
    std::uint64_t _releaseFrame = 0;
    std::size_t _releasedThisFrame = 0;
    engine::RoutineHost _routines;
};

}  // namespace ballfall
