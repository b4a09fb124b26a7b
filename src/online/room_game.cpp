/*
 * Builds one room's game on the server and links its objects. The turn manager comes first,
 * because the selector, the room and each game player are then attached to it; the room is marked
 * Playing before members are added one by one. A missing selector or ball does not stop the build,
 * but a missing turn manager does.
 */
#include "online/room_game.h"

#include <algorithm>

#include "board/grid_utils.h"
#include "engine/net/network_manager.h"
#include "matchmaking/match_id.h"
#include "online/game_player.h"
#include "online/player_ball.h"
#include "online/player_ball_selector.h"
#include "online/turn_manager.h"

namespace ballfall {

SpawnedRoomGame SpawnRoomGame(engine::NetworkManager& net, const RoomPtr& room,
                              const RoomGameTemplates& templates,
                              const std::vector<RoomGameMember>& members,
                              const std::function<void(std::size_t member)>& memberSpawned) {
    SpawnedRoomGame game;
    // Each list sized once: the game's objects are known in number.
    const auto columns = static_cast<std::size_t>(std::max(room->width, 0));
    // The 2 stands for the turn manager and the selector: 4 members on 7 columns give 2 + 28 = 30.
    game.objects.reserve(2 + members.size() * columns);
    game.balls.reserve(members.size());
    const engine::Guid guid = Utils::ToGuid(room->matchId);
    auto managerObject = net.SpawnFromTemplate(templates.turnManager);
    TurnManager* manager = managerObject ? managerObject->GetComponent<TurnManager>() : nullptr;
    // Returns before the room is touched, so its status and turn manager stay as they were; the
    // caller sees the null `turnManager`.
    if (manager == nullptr) return game;
    game.turnManager = manager;
    game.objects.push_back(managerObject);
    manager->matchComponent->SetMatchId(guid);
    manager->height = room->height;
    manager->width = room->width;
    // The room's own cells, read in place: the turn manager holds the room.
    manager->gridInfos = GridArray::Over(room->grids, room->height, room->width);
    manager->room = room;

    auto selectorObject = net.SpawnFromTemplate(templates.ballSelector);
    if (PlayerBallSelector* selector =
            selectorObject ? selectorObject->GetComponent<PlayerBallSelector>() : nullptr) {
        selector->matchComponent->SetMatchId(guid);
        manager->ballSelector = selector;
        game.selector = selector;
        game.objects.push_back(selectorObject);
    }
    // Recorded before the loop, so `memberSpawned` already finds the room Playing with its turn
    // manager.
    room->turnManager = manager;
    room->roomStatus = RoomStatus::Playing;

    for (std::size_t i = 0; i < members.size(); ++i) {
        const RoomGameMember& member = members[i];
        std::vector<PlayerBall*> balls;
        // Must precede the lookup below, which uses the colour as an index into the four template
        // names.
        if (IsPlayableColor(member.color)) {
            balls.reserve(columns);
            const std::string& name = templates.playerBalls[static_cast<std::size_t>(member.color)];
            for (std::int32_t j = 0; j < room->width; ++j) {
                auto object = net.SpawnFromTemplate(name);
                PlayerBall* ball = object ? object->GetComponent<PlayerBall>() : nullptr;
                // Stopping at the first failure keeps index equal to column: if the third of 5
                // balls fails, the list holds columns 0 and 1.
                if (ball == nullptr) break;
                if (engine::MatchComponent* match = ball->Match()) match->SetMatchId(guid);
                balls.push_back(ball);
                game.objects.push_back(object);
            }
        }
        manager->AddPlayer(member.gamePlayer);
        // Has to come before the list is moved into `game.balls`, which leaves `balls`
        // unspecified.
        manager->SetPlayerBalls(member.gamePlayer, balls);
        member.gamePlayer->turnManager = manager;
        // Added even when empty, so `game.balls[i]` belongs to `members[i]`.
        game.balls.push_back(std::move(balls));
        if (memberSpawned) memberSpawned(i);
    }
    return game;
}

}  // namespace ballfall
