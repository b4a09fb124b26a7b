#include "online/player_manager.h"

#include "engine/world.h"
#include "matchmaking/room_player.h"
#include "online/game_player.h"

namespace ballfall {

PlayerManager::~PlayerManager() {
    if (engine::World* world = engine::World::TryCurrent()) world->ClearSingleton(this);
}

PlayerManager* PlayerManager::Singleton() { return engine::CurrentSingleton<PlayerManager>(); }

void PlayerManager::OnCreated() {
    roomPlayer = GetComponent<RoomPlayer>();
    gamePlayer = GetComponent<GamePlayer>();
    matchComponent = GetComponent<engine::MatchComponent>();
}

void PlayerManager::OnStartLocalPlayer() { engine::World::Current().SetSingleton(this); }

// A gone player object must not stay reachable.
void PlayerManager::OnStopClient() {
    if (engine::World* world = engine::World::TryCurrent()) world->ClearSingleton(this);
}

}  // namespace ballfall
