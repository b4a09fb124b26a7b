#pragma once

// The browser's transport: a WebSocket to the server's WebSocket listener
// (see ws_server_transport.h), each packet of the layer one binary message.
// Browsers have no UDP, so this stands in for ENet in the browser build;
// only that build has it (browser_transport_web.cpp).

#include <memory>
#include <string>

#include "engine/net/transport.h"

namespace engine {

// The URL a page connects to: "ws://HOST:PORT/" (an IPv6 host in brackets).
[[nodiscard]] std::string WebSocketUrl(const std::string& host, std::uint16_t port);

[[nodiscard]] std::unique_ptr<ClientTransport> MakeBrowserClientTransport(std::string url);

// What a WebSocket's close code says about why the server ended it: a
// CloseReason's value (CloseReasonFromWebSocket), 0 when it said nothing.
[[nodiscard]] std::uint32_t ServerDisconnectReason(std::uint16_t closeCode);

}  // namespace engine
