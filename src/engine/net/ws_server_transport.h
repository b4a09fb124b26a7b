#pragma once

// The server's WebSocket listener, for browsers (which have no UDP): TCP on
// one port, an HTTP upgrade to WebSocket on any path, then each packet of
// the layer one binary message in each direction. It runs on the main
// thread: Boost.Asio's event loop is polled by Poll and Flush, never run on
// a thread of its own.
//
// Bounds, matching what ENet gives a UDP peer: at most MaxConnections at once
// (handshakes included; a further one is closed at once), an upgrade within
// HandshakeTimeout, a peer that sends nothing (not even a pong to the
// server's pings) for IdleTimeout is dropped like an ENet peer that stops
// acknowledging, a message over MaxMessageBytes or a text message ends the
// connection, and so does more than MaxQueuedBytes waiting to be written to
// a peer that does not read. Each of these is reported as a Disconnected
// event of that connection.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/net/transport.h"

namespace engine {

struct WebSocketLimits {
    std::size_t maxConnections = 4095;
    std::chrono::milliseconds handshakeTimeout{10'000};
    std::chrono::milliseconds idleTimeout{15'000};
    std::size_t maxMessageBytes = 1 << 20;
    std::size_t maxQueuedBytes = 4 << 20;
};

// Listens on every local IPv4 address at port; port 0 picks a free one (see
// WebSocketBoundPort).
[[nodiscard]] std::unique_ptr<ServerTransport> MakeWebSocketServerTransport(
    std::uint16_t port, const WebSocketLimits& limits = {});

// The port a started WebSocket server transport listens on; 0 for others.
[[nodiscard]] std::uint16_t WebSocketBoundPort(const ServerTransport& transport);

}  // namespace engine
