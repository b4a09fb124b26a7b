#pragma once

// The transport under the networking layer: reliable, ordered packets between
// a server and its clients. Implementations: ENet (enet_transport.h) for
// real runs, a WebSocket listener beside it for browsers
// (ws_server_transport.h, joined by server_transports.h), the browser's
// WebSocket (browser_transport.h) and an in-memory pair (memory_transport.h)
// for tests.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/net/net_types.h"

namespace engine {

// A descriptor a waiting loop watches for a transport (see
// ServerTransport::WaitDescriptors).
struct WaitDescriptor {
    int fd = -1;
    bool write = false;  // also wake when it can be written to
};

struct TransportEvent {
    enum class Kind { Connected, Disconnected, Data };
    Kind kind = Kind::Data;
    ConnectionId connection = 0;  // on a client always 1: the server
    std::vector<std::uint8_t> data;
    // Disconnected on a client: why, when the server said (ServerClosing).
    // Disconnected on the server: Misbehaved when the transport itself
    // dropped the connection for breaking one of its bounds; 0 when the
    // connection was lost.
    std::uint32_t reason = 0;
    // The server is shutting down: the connection was not lost, and there
    // is nothing to reconnect to.
    static constexpr std::uint32_t ServerClosing = 1;
    // The transport dropped a misbehaving connection (a message it does not
    // accept, a reader too far behind): a kick, not a lost link.
    static constexpr std::uint32_t Misbehaved = 2;
    // On a WebSocket, ServerClosing travels as this close code ("going
    // away"); every other end of a connection is a lost link to the client.
    static constexpr std::uint16_t WebSocketClosingCode = 1001;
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
    // The same with a copy of `packet`; the caller keeps its buffer (the
    // server reuses it for the next step's packets). A transport that copies
    // into packets of its own anyway sends straight from the bytes.
    virtual void SendCopy(ConnectionId connection, std::span<const std::uint8_t> packet) {
        Send(connection, std::vector<std::uint8_t>(packet.begin(), packet.end()));
    }
    // Hands the queued packets to the network.
    virtual void Flush() {}
    // Drops a connection. No Disconnected event follows for it.
    virtual void Disconnect(ConnectionId connection) = 0;
    // From now on every disconnect tells the client that the server is
    // closing (TransportEvent::ServerClosing), where the transport can say so.
    virtual void SetClosing() {}
    // The network address a connection came from (no port), or empty when
    // the transport does not know one.
    [[nodiscard]] virtual std::string PeerAddress(ConnectionId connection) const {
        (void)connection;
        return {};
    }
    // Drops a misbehaving connection: like Disconnect, but what is still
    // queued for it may be discarded instead of delivered first.
    virtual void Drop(ConnectionId connection) { Disconnect(connection); }
    // Bytes of the packets queued to a connection that it has not yet
    // acknowledged: in flight and waiting to go.
    [[nodiscard]] virtual std::size_t QueuedBytes(ConnectionId connection) const {
        (void)connection;
        return 0;
    }
    // Sleeps until an event may be ready or the timeout passes (real time).
    virtual void Wait(Micros timeout) { (void)timeout; }
    // Appends the descriptors whose readiness means this transport has work,
    // so that one wait can cover several transports (server_transports.h).
    // None: the transport is only serviced by Wait.
    virtual void WaitDescriptors(std::vector<WaitDescriptor>& descriptors) const {
        (void)descriptors;
    }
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
