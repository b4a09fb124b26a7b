#pragma once

#include <string>

namespace engine {
class World;
}

namespace ballfall {

// A client's move to the server that holds a room it asked to join (a
// cluster's servers share one lobby): the client leaves its server, connects
// to the room's one and, as soon as its player object is there, asks to join
// the room, so that for the player it is one step.
struct ServerMove {
    // The room to join once connected to the new server; empty: none.
    std::string pendingMatchId;
    // The server being moved to (HOST:PORT).
    std::string address;
    // The server the move set out from (HOST:PORT), to go back to when the
    // room's server cannot be reached; empty when there is none.
    std::string origin;

    // The world's move, made when absent.
    static ServerMove& Of(engine::World& world);
    // The current world's move while one is under way (the client is
    // connecting to the room's server or there), or null.
    [[nodiscard]] static const ServerMove* Pending();
};

// Client: moves to `address` (HOST:PORT), to join `matchId` there when it is
// not empty. Runs at the end of the current step (not inside the message
// that asked for it). False when the address cannot be read.
bool MoveToServer(engine::World& world, const std::string& address, const std::string& matchId);

// Client: the room to join now that the player object of the new server is
// here (and forgets it); empty when no move is under way.
[[nodiscard]] std::string TakePendingJoin(engine::World& world);

// Client, each frame of the lobby: when a move to a room's server failed
// (the client stopped before it got there), goes back to the server it came
// from and forgets the room. True when it set out back; the lobby says why.
bool ReturnAfterFailedMove(engine::World& world);

}  // namespace ballfall
