#include "screens/server_connection.h"

#include "engine/net/network_client.h"
#include "engine/net/network_manager.h"

namespace ballfall {

bool ServerConnected() {
    engine::NetworkManager* net = engine::NetworkManager::Current();
    return net != nullptr && net->IsClientActive() && net->Client()->IsConnected();
}

bool ReconnectToServer() {
    engine::NetworkManager* net = engine::NetworkManager::Current();
    if (net == nullptr) return false;
    if (net->IsClientActive()) return true;
    return net->StartClient();
}

}  // namespace ballfall
