#pragma once

#include <cstdint>

#include "board/grid_info.h"
#include "board/move_status.h"
#include "engine/net/net_object.h"
#include "rules/fall_course.h"

namespace ballfall {

class PlayerBall;

// The fall under way in a running game, on the server. The ball rules move a
// copy of the ball at their pace (0.1 s per move, 0.01 s per portal frame), so
// that the game's timing and its board stay as the rules have them, while no
// step of the fall goes out as a field change: the clients were sent the
// whole course at the drop and play it themselves. When the ball rests, the
// networked ball and its player's score take the copy's values.
struct RunningFall {
    // The ball as the rules see it (ServerBall::MoveBallRoutine).
    struct Ball {
        // Its size is never shown: a portal jump is one wait, not 21 frames.
        static constexpr bool UnseenPortalFrames = true;

        Vec2 posses;
        std::int32_t score = 0;
        Vec3 size = Vec3::One();

        [[nodiscard]] Vec2 GetPosses() const { return posses; }
        void SetPosses(Vec2 value) { posses = value; }
        [[nodiscard]] std::int32_t GetScore() const { return score; }
        void SetScore(std::int32_t value) { score = value; }
        void SetSize(Vec3 value) { size = value; }
    };
    // The player's running score during the fall.
    struct Score {
        std::int32_t score = 0;
        [[nodiscard]] std::int32_t GetScore() const { return score; }
        void SetScore(std::int32_t value) { score = value; }
    };
    // The player record as the rules see it.
    struct Player {
        MoveStatus moveStatus = MoveStatus::Moving;
        Score* gamePlayer = nullptr;
    };

    engine::NetRef<PlayerBall> ball;
    Ball moving;
    Score points;
    Player player;
    // What the clients were sent, and the world time of the drop.
    FallCourse course;
    double startedAt = 0.0;
};

}  // namespace ballfall
