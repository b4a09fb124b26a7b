#pragma once

// The transport under the networking layer: reliable, ordered packets between
// a server and its clients. Two implementations: ENet (enet_transport.h) for
// real runs and an in-memory pair (memory_transport.h) for tests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/net/net_types.h"

namespace engine {

struct TransportEvent {
    enum class Kind { Connected, Disconnected, Data };
    Kind kind = Kind::Data;
    ConnectionId connection = 0;  // on a client always 1: the server
    std::vector<std::uint8_t> data;
};

class ServerTransport {
public:
    virtual ~ServerTransport() = default;
    // Starts listening; false (with a log line) when that fails.
    [[nodiscard]] virtual bool Start() = 0;
    // Disconnects everyone and stops listening.
    virtual void Stop() = 0;
    // Appends the events that arrived since the last poll.
    virtual void Poll(std::vector<TransportEvent>& events) = 0;
    // Queues one reliable, ordered packet to a connection.
    virtual void Send(ConnectionId connection, std::vector<std::uint8_t> packet) = 0;
    // Hands the queued packets to the network.
    virtual void Flush() {}
    // Drops a connection. No Disconnected event follows for it.
    virtual void Disconnect(ConnectionId connection) = 0;
    // The network address a connection came from (no port), or empty when
    // the transport does not know one.
    [[nodiscard]] virtual std::string PeerAddress(ConnectionId connection) const {
        (void)connection;
        return {};
    }
    // Sleeps until an event may be ready or the timeout passes (real time).
    virtual void Wait(Micros timeout) { (void)timeout; }
};

class ClientTransport {
public:
    virtual ~ClientTransport() = default;
    // Starts connecting; a Connected or Disconnected event tells the outcome.
    [[nodiscard]] virtual bool Connect() = 0;
    virtual void Disconnect() = 0;
    virtual void Poll(std::vector<TransportEvent>& events) = 0;
    virtual void Send(std::vector<std::uint8_t> packet) = 0;
    virtual void Flush() {}
};

}  // namespace engine
