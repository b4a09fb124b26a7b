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

std::string RivalReconnectingText(double secondsLeft) {
    return "Rival reconnecting\u2026 " + std::to_string(static_cast<int>(std::ceil(secondsLeft))) +
           " s";
}

}  // namespace ballfall
