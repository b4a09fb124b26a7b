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
#include "engine/net/close_reason.h"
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
    // Disconnected on a client: why the server closed it (a CloseReason;
    // 0 when the link was lost or the server did not say).
    // Disconnected on the server: Misbehaved when the transport itself
    // dropped the connection for breaking one of its bounds; Left when the
    // client said it leaves on purpose; 0 when the connection was lost.
    std::uint32_t reason = 0;
    // The server is shutting down: the connection was not lost, and there
    // is nothing to reconnect to.
    static constexpr std::uint32_t ServerClosing = ToWire(CloseReason::ServerClosing);
    // The transport dropped a misbehaving connection (a message it does not
    // accept, a reader too far behind): a kick, not a lost link.
    static constexpr std::uint32_t Misbehaved = ToWire(CloseReason::Kicked);
    // The client closed its connection on purpose (quit, back to the menu).
    static constexpr std::uint32_t Left = ToWire(CloseReason::Left);
    // On a WebSocket, ServerClosing travels as this close code ("going
    // away"); the other reasons as WebSocketCloseCode says.
    static constexpr std::uint16_t WebSocketClosingCode = 1001;
};

// What a transport has done since it started, for the server's step
// figures: datagrams read and sent (its own acknowledgements, pings and
// resends included) and the time it spent in its network library's service
// and flush. A transport without datagrams counts none.
struct TransportCounts {
    std::uint64_t datagramsRead = 0;
    std::uint64_t datagramsSent = 0;
    std::uint64_t services = 0;
    Micros serviceMicros = 0;
    Micros flushMicros = 0;
    // Polls that came after a stall and put the peers' resends off until
    // their waiting acknowledgements were read (the ENet transport).
    std::uint64_t resendPostponements = 0;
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
    // Drops a connection, telling its client why where the transport can
    // (None: nothing said). No Disconnected event follows for it.
    virtual void Disconnect(ConnectionId connection, CloseReason reason) = 0;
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
    virtual void Drop(ConnectionId connection, CloseReason reason) {
        Disconnect(connection, reason);
    }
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
    [[nodiscard]] virtual TransportCounts Counts() const { return {}; }
};

class ClientTransport {
public:
    virtual ~ClientTransport() = default;
    // Starts connecting; a Connected or Disconnected event tells the outcome.
    [[nodiscard]] virtual bool Connect() = 0;
    // Ends the connection; the server treats it as a lost link.
    virtual void Disconnect() = 0;
    // Ends the connection telling the server that this client leaves on
    // purpose (CloseReason::Left), where the transport can say so.
    virtual void Leave() { Disconnect(); }
    virtual void Poll(std::vector<TransportEvent>& events) = 0;
    virtual void Send(std::vector<std::uint8_t> packet) = 0;
    virtual void Flush() {}
    // Appends the descriptors whose readiness means Poll has something to
    // read, so that one loop can wait on many clients at once (the load
    // tool's bots). None before Connect, or when the transport cannot say.
    virtual void WaitDescriptors(std::vector<WaitDescriptor>& descriptors) const {
        (void)descriptors;
    }
};

}  // namespace engine
