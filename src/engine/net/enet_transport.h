#pragma once

// The ENet transport: UDP with one reliable, ordered channel. Each packet the
// layer sends (one batch per connection per step) is one ENet packet, which
// ENet splits into as few datagrams as the path MTU allows. Peers that stop
// answering time out and are reported as disconnected.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/net/transport.h"

namespace engine {

// How long one poll of the server transport may go on servicing ENet. A
// service ends at every connection made or lost, and each one walks every
// peer: when thousands of connections end together (a network blip, a crowd
// timing out) the rest wait for the next poll instead of making one step of
// tens of milliseconds. `now` is the clock the budget, and the transport's
// own service and flush times, are read on (tests give their own).
struct EnetServiceBudget {
    Micros micros = 4'000;
    std::function<Micros()> now;  // empty: the steady clock
};

// Listens on every local address at port; port 0 picks a free one (see
// EnetBoundPort).
[[nodiscard]] std::unique_ptr<ServerTransport> MakeEnetServerTransport(
    std::uint16_t port, EnetServiceBudget budget = {});
[[nodiscard]] std::unique_ptr<ClientTransport> MakeEnetClientTransport(std::string host,
                                                                       std::uint16_t port);
// The port a started ENet server transport listens on; 0 for other transports.
[[nodiscard]] std::uint16_t EnetBoundPort(const ServerTransport& transport);
// How many of its 4,095 peer slots a started ENet server transport has ENet
// walk in each service and flush: those up to the highest in use and a
// margin of free ones above. 0 for other transports.
[[nodiscard]] std::size_t EnetPeerSlotsWalked(const ServerTransport& transport);
// The receive buffer a started ENet server transport's socket got, as the
// kernel reports it (twice the bytes it accounts); 0 for other transports.
[[nodiscard]] int EnetReceiveBufferBytes(const ServerTransport& transport);

}  // namespace engine
