#pragma once

#include <cstddef>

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

}  // namespace engine
