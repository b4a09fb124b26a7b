#include "screens/server_connection.h"

#include <cmath>

#include "engine/net/network_client.h"
#include "engine/net/network_manager.h"
#include "online/seat_resumer.h"

namespace ballfall {

bool ServerConnected() {
    // While the client is on its way back to its held seat the connection
    // counts as up: the pages keep the game and say "Reconnecting…".
    if (SeatResumer* resumer = SeatResumer::Current(); resumer && resumer->IsResuming())
        return true;
    engine::NetworkManager* net = engine::NetworkManager::Current();
    return net != nullptr && net->IsClientActive() && net->Client()->IsConnected();
}

bool ReconnectToServer() {
    engine::NetworkManager* net = engine::NetworkManager::Current();
    if (net == nullptr) return false;
    if (net->IsClientActive()) return true;
    return net->StartClient();
}

engine::CloseReason ServerCloseReason() {
    engine::NetworkManager* net = engine::NetworkManager::Current();
    if (net == nullptr || net->IsClientActive()) return engine::CloseReason::None;
    return net->ClientCloseReason();
}

std::string_view ClosedByServerText(engine::CloseReason reason) {
    using engine::CloseReason;
    switch (reason) {
        case CloseReason::None:
            return {};
        case CloseReason::ServerClosing:
            return "The server is shutting down";
        case CloseReason::Idle:
            return "You were idle too long and left the lobby";
        case CloseReason::ServerFull:
        case CloseReason::MovedOn:
            return "The server is full: try again later";
        case CloseReason::TooFarBehind:
            return "Your connection was too slow for the server";
        case CloseReason::Kicked:
        case CloseReason::Left:
            break;
    }
    // Kicked for breaking a bound, or a reason of a newer server.
    return "The server closed the connection";
}

std::string RivalReconnectingText(double secondsLeft) {
    return "Rival reconnecting\u2026 " + std::to_string(static_cast<int>(std::ceil(secondsLeft))) +
           " s";
}

}  // namespace ballfall
