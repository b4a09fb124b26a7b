#pragma once

// Stand-ins for the server's ball and players as the rules' timed fall sees
// them, for a fall whose portal frames nobody sees: what the server's fall
// along its course is compared with (tests) and measured against (benches).

#include <cstdint>

#include "board/grid_info.h"

namespace ballfall::test {

struct UnseenBall {
    static constexpr bool UnseenPortalFrames = true;
    Vec2 posses;
    std::int32_t score = 0;
    Vec3 size = Vec3::One();
    Vec2 GetPosses() const { return posses; }
    void SetPosses(Vec2 value) { posses = value; }
    std::int32_t GetScore() const { return score; }
    void SetScore(std::int32_t value) { score = value; }
    void SetSize(Vec3 value) { size = value; }
};

struct Points {
    std::int32_t score = 0;
    std::int32_t GetScore() const { return score; }
    void SetScore(std::int32_t value) { score = value; }
};

struct RulesPlayer {
    enum class Status { Waiting, Moving };
    Status moveStatus = Status::Moving;
    Points* gamePlayer = nullptr;
};

}  // namespace ballfall::test
