#pragma once

// Why a connection was closed on purpose, said by the side that closes it:
// ENet carries the value as its disconnect data, a WebSocket as its close
// code (see WebSocketCloseCode). A side that says nothing (None) has lost its
// link, or is an older program that does not say; the other side then treats
// the end as a lost link, as before reasons existed.

#include <cstdint>
#include <string_view>

namespace engine {

enum class CloseReason : std::uint32_t {
    None = 0,           // not said: a lost link
    ServerClosing = 1,  // the server shuts down or drains
    Kicked = 2,         // the connection broke one of the server's bounds
    Idle = 3,           // idle in the lobby for too long
    ServerFull = 4,     // the server takes no more connections
    Left = 5,           // the client leaves on purpose (sent by a client)
    TooFarBehind = 6,   // the client did not read what it was sent
    MovedOn = 7,        // sent on to another server of the cluster
};

// The reason as a value read off the wire; a value this program does not
// know is still an on-purpose close, kept as it came.
[[nodiscard]] constexpr CloseReason CloseReasonFromWire(std::uint32_t value) {
    return static_cast<CloseReason>(value);
}
[[nodiscard]] constexpr std::uint32_t ToWire(CloseReason reason) {
    return static_cast<std::uint32_t>(reason);
}

// A short name for logs and for a WebSocket close frame's reason text.
[[nodiscard]] std::string_view CloseReasonName(CloseReason reason);

// WebSocket close codes: None is 1000 (normal), ServerClosing 1001 (going
// away), every other reason 4000 + its value (the range RFC 6455 leaves to
// applications). Reading back, any other code is None.
inline constexpr std::uint16_t WebSocketReasonBase = 4000;
[[nodiscard]] std::uint16_t WebSocketCloseCode(CloseReason reason);
[[nodiscard]] CloseReason CloseReasonFromWebSocket(std::uint16_t closeCode);

}  // namespace engine
