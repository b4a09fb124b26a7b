/*
 * Forms the URL a page connects to and turns a close code into a disconnect reason's wire value.
 */
#include "engine/net/browser_transport.h"

#include <fmt/format.h>

namespace engine {

std::string WebSocketUrl(const std::string& host, std::uint16_t port) {
    // A colon marks an IPv6 host, whose brackets keep its colons apart from the port's.
    const bool ipv6 = host.find(':') != std::string::npos;
    return ipv6 ? fmt::format("ws://[{}]:{}/", host, port) : fmt::format("ws://{}:{}/", host, port);
}

std::uint32_t ServerDisconnectReason(std::uint16_t closeCode) {
    return ToWire(CloseReasonFromWebSocket(closeCode));
}

}  // namespace engine
