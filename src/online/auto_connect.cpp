/*
 * Starts the network client, by itself only outside a headless world, and does nothing without a
 * manager.
 */
#include "online/auto_connect.h"

#include "engine/world.h"

namespace ballfall {

void AutoConnect::Start() {
    if (engine::World::Current().IsHeadless()) return;
    StartClientToServer();
}

void AutoConnect::StartClientToServer() {
    if (networkManager != nullptr) (void)networkManager->StartClient();
}

}  // namespace ballfall
