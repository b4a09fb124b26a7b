#pragma once

#include "engine/net/network_manager.h"

namespace ballfall {

// The start-up object that connects the program to the server as a client,
// unless the program runs headless (then the same program serves).
class AutoConnect {
public:
    explicit AutoConnect(engine::NetworkManager* manager) : networkManager(manager) {}

    // Linked in the start-up scene; the manager that starts the client.
    engine::NetworkManager* networkManager;

    // At start: starts the client unless the world runs headless.
    void Start();
    // Starts the client whether headless or not (for a connect control).
    void StartClientToServer();
};

}  // namespace ballfall
