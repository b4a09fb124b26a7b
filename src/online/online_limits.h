#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {
class World;
}

namespace ballfall {

// The server's limits on time in online play and how often each one came
// into force. A server world service: the headless program makes one from
// its options (EnableOnlineLimits); a world without one has no limits at all
// (no seats held, no clocks), as the lobby and game tests that do not look
// at time expect.
struct OnlineLimits {
    static constexpr double DefaultGraceSeconds = 20.0;
    static constexpr double DefaultTurnSeconds = 30.0;
    // A ready report must come within this long after the game begins.
    static constexpr double ReadySeconds = 10.0;
    // A waiting room none of whose members sends anything for this long closes.
    static constexpr double SilentRoomSeconds = 600.0;
    // The turn clock shows on both screens for this long before it runs out.
    static constexpr double TurnClockShownSeconds = 10.0;
    // Held seats let go in one server step at most (see seatReleasesPerStep).
    static constexpr std::size_t DefaultSeatReleasesPerStep = 32;

    // How long a dropped player's seat is held; 0 holds none.
    double graceSeconds = DefaultGraceSeconds;
    // Time for one turn; 0 turns the clock off.
    double turnSeconds = DefaultTurnSeconds;
    double readySeconds = ReadySeconds;
    double silentRoomSeconds = SilentRoomSeconds;
    // Seats whose grace period ends in the same step (connections lost
    // together: a network blip, a restarted router) are let go this many a
    // step, the rest in the next steps, so that thousands of departures do
    // not stall every other game on the server for a tenth of a second.
    std::size_t seatReleasesPerStep = DefaultSeatReleasesPerStep;

    // Counters since start (metrics).
    struct Counters {
        std::uint64_t seatsHeld = 0;
        std::uint64_t seatsResumed = 0;
        // Held seats whose grace period ran out: departures.
        std::uint64_t seatsReleased = 0;
        // Resume requests with a wrong, used or stale token.
        std::uint64_t resumesRefused = 0;
        std::uint64_t turnClocksRanOut = 0;
        std::uint64_t readyTimeouts = 0;
        std::uint64_t silentRoomsClosed = 0;
    } counters;

    // The current world's limits, or null.
    [[nodiscard]] static OnlineLimits* Current();
};

// Gives a server world its limits (replacing earlier ones) and the seat
// keeper that holds dropped players' seats. Call after the server started.
OnlineLimits& EnableOnlineLimits(engine::World& world, const OnlineLimits& limits);

}  // namespace ballfall
