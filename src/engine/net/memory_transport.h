#pragma once

// An in-memory transport for tests: one server end and any number of client
// ends in one process. Packets are delivered when the receiver polls, in the
// order they were sent, so worlds stepped one after another behave
// deterministically. A client that does not poll is a client that does not
// read: what the server sent it counts as queued (QueuedBytes).

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/net/transport.h"

namespace engine {

class MemoryNetwork {
public:
    MemoryNetwork();
    ~MemoryNetwork();
    MemoryNetwork(const MemoryNetwork&) = delete;
    MemoryNetwork& operator=(const MemoryNetwork&) = delete;

    // The one server end (a second call returns a second handle to it).
    [[nodiscard]] std::unique_ptr<ServerTransport> MakeServer();
    // A new client end; it gets a connection id when it connects. The server
    // sees it come from `address`.
    [[nodiscard]] std::unique_ptr<ClientTransport> MakeClient(std::string address = "127.0.0.1");

    // Makes a connected client vanish as if its machine went away: both ends
    // see a disconnect, and packets in flight are lost.
    void Vanish(ConnectionId connection);
    // Only the client end sees its connection drop; the server still holds
    // it open (as a real server does until its timeout notices the silence).
    void VanishForClient(ConnectionId connection);
    // The server's end drops a connection for breaking one of its bounds, as
    // a real transport does with a message it does not accept: both ends see
    // a disconnect, the server's flagged TransportEvent::Misbehaved.
    void BreakBound(ConnectionId connection);
    // Injects a raw packet from a connection to the server (tests of bad input).
    void InjectToServer(ConnectionId connection, std::vector<std::uint8_t> packet);
    // Injects a raw packet from the server to a connection.
    void InjectToClient(ConnectionId connection, std::vector<std::uint8_t> packet);

    // Bytes and packets sent so far, either way.
    [[nodiscard]] std::uint64_t BytesSent() const;
    [[nodiscard]] std::uint64_t PacketsSent() const;
    // Client ends the network keeps a record of (those not yet destroyed).
    [[nodiscard]] std::size_t ClientEnds() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

}  // namespace engine
