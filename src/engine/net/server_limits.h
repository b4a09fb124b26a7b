#pragma once

#include <cstddef>
#include <vector>

#include "engine/clock.h"
#include "engine/net/guid.h"

namespace engine {

// The operator's bounds on what connections may do, enforced by the
// network server. A value of 0 turns a bound off, as it is for a server
// made in code; the server program sets the documented defaults
// (ServerOptions, docs/SERVER.md).
struct ConnectionLimits {
    // Connections held at once; newcomers past it are closed at once.
    std::size_t maxConnections = 0;
    // Connections held at once from one network address.
    std::size_t maxConnectionsPerAddress = 0;
    // Messages one connection may send in one second; a connection past it
    // is dropped.
    std::size_t maxMessagesPerSecond = 0;
};

// What one connection may cost a server beside those: what is queued to it,
// what it sees, how long it may idle. Set on the NetworkManager before the
// server starts.
struct ServerLimits {
    // Bytes queued for a connection and not yet acknowledged (in flight and
    // waiting to go). Past the first its requests that would be answered at
    // length go unanswered (the game asks IsBacklogged); past the second the
    // connection is dropped. An honest client reads what it is sent within a
    // round trip and stays far below both: a whole game sends it some 50 kB
    // over minutes, the largest single answer is a room of about 2.7 kB.
    std::size_t backlogSoftBytes = 64 * 1024;
    std::size_t backlogHardBytes = 1024 * 1024;

    // Matches whose objects only their owners see. The game puts every
    // player object that is in no room into one of these, so players in the
    // lobby never receive each other's player objects.
    std::vector<Guid> ownerOnlyMatches;

    // A connection whose player object stays in an owner-only match (the
    // lobby) this long without an activity the game notes (NoteActivity) is
    // closed; 0 keeps such connections forever. Counted from its arrival
    // there.
    Micros idleMicros = 5 * 60 * 1'000'000LL;
};

}  // namespace engine
