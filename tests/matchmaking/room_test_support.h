#pragma once

// Unspawned player objects made from the real player template, for tests of
// the room record that need room players and their game players but no
// network.

#include <memory>
#include <vector>

#include "engine/net/network_manager.h"
#include "engine/world.h"
#include "matchmaking/room_player.h"
#include "online/game_player.h"
#include "online/player_template.h"

namespace ballfall::test {

class TestRoomPlayers {
public:
    explicit TestRoomPlayers(std::size_t count = 6)
        : _net(_world.EmplaceService<engine::NetworkManager>(_world)) {
        engine::World::Scope scope(_world);
        RegisterPlayerTemplate(_net);
        for (std::size_t i = 0; i < count; ++i) {
            _objects.push_back(_net.Templates().Instantiate(PlayerTemplateName));
        }
    }

    RoomPlayer* operator[](std::size_t i) const {
        return _objects.at(i)->GetComponent<RoomPlayer>();
    }
    GamePlayer* Game(std::size_t i) const { return _objects.at(i)->GetComponent<GamePlayer>(); }
    // Drops the object: references to its room player read as none from now on.
    void Drop(std::size_t i) { _objects.at(i).reset(); }

private:
    engine::World _world{engine::World::Settings{.recordLog = true}};
    engine::NetworkManager& _net;
    std::vector<std::shared_ptr<engine::NetworkObject>> _objects;
};

}  // namespace ballfall::test
