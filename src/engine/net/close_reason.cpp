/*
 * Turns a close reason into text and into a WebSocket close code, and reads such a code back;
 * reasons 2 to 999 survive the round trip as 4000 plus their value, so ServerFull goes out as 4004
 * and comes back as 4.
 */
#include "engine/net/close_reason.h"

namespace engine {

std::string_view CloseReasonName(CloseReason reason) {
    switch (reason) {
        case CloseReason::None:
            return "none";
        case CloseReason::ServerClosing:
            return "server closing";
        case CloseReason::Kicked:
            return "kicked";
        case CloseReason::Idle:
            return "idle";
        case CloseReason::ServerFull:
            return "server full";
        case CloseReason::Left:
            return "left";
        case CloseReason::TooFarBehind:
            return "too far behind";
        case CloseReason::MovedOn:
            return "moved on";
    }
    // Reached by a number outside the enum, which CloseReasonFromWire casts without a check.
    return "unknown";
}

namespace {
constexpr std::uint16_t NormalCode = 1000;
constexpr std::uint16_t GoingAwayCode = 1001;
// The highest code an application may use.
constexpr std::uint16_t LastApplicationCode = 4999;
}  // namespace

std::uint16_t WebSocketCloseCode(CloseReason reason) {
    if (reason == CloseReason::None) return NormalCode;
    if (reason == CloseReason::ServerClosing) return GoingAwayCode;
    const std::uint32_t value = ToWire(reason);
    // Tested before the narrowing cast: a value above 999 would leave the application range or
    // wrap in 16 bits, so it goes out as a normal close.
    if (value > LastApplicationCode - WebSocketReasonBase) return NormalCode;
    return static_cast<std::uint16_t>(WebSocketReasonBase + value);
}

CloseReason CloseReasonFromWebSocket(std::uint16_t closeCode) {
    if (closeCode == GoingAwayCode) return CloseReason::ServerClosing;
    if (closeCode > WebSocketReasonBase && closeCode <= LastApplicationCode)
        return CloseReasonFromWire(closeCode - WebSocketReasonBase);
    return CloseReason::None;
}

}  // namespace engine
