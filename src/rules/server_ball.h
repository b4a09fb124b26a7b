#pragma once

// The ball rules: how a dropped ball falls, scores, turns aside and jumps
// through portals, and which waiting balls can no longer fall. Written once
// over the ball and player types; the online game instantiates them with its
// networked ball and turn-manager record, the offline game with its ball view
// and its own record.

#include <concepts>
#include <cstdint>
#include <functional>
#include <vector>

#include "board/board_layout.h"
#include "board/grid_info.h"
#include "board/grid_utils.h"
#include "engine/routines.h"

namespace ballfall {

// What the fall sequence needs of a ball. The setters update what is shown
// (or replicated) as well as the value.
template <class Ball>
concept FallingBall = requires(Ball& ball, Vec2 position, std::int32_t score, Vec3 size) {
    { ball.GetPosses() } -> std::convertible_to<Vec2>;
    ball.SetPosses(position);
    { ball.GetScore() } -> std::convertible_to<std::int32_t>;
    ball.SetScore(score);
    ball.SetSize(size);
};

// What the fall sequence needs of a player record: its move status (an enum
// with Waiting) and its game player, whose score gains the points.
template <class Player>
concept FallingBallPlayer = requires(Player& player, std::int32_t score) {
    player.moveStatus = decltype(player.moveStatus)::Waiting;
    { (*player.gamePlayer).GetScore() } -> std::convertible_to<std::int32_t>;
    (*player.gamePlayer).SetScore(score);
};

// What the stuck-ball check needs of a ball.
template <class Ball>
concept WaitingBall = requires(Ball& ball) {
    { ball.GetPosses() } -> std::convertible_to<Vec2>;
    ball.SetIsMoved(true);
};

namespace detail {
// A list element as the ball itself, whether the list holds balls or pointers.
template <class T>
decltype(auto) Deref(T& value) {
    if constexpr (requires { *value; }) {
        return (*value);
    } else {
        return (value);
    }
}
}  // namespace detail

struct ServerBall {
    // Wait between the frames of a portal jump.
    static constexpr engine::WaitSeconds PortalTime{0.01f};
    // Wait after every move of the ball.
    static constexpr engine::WaitSeconds BallMoveTime{0.1f};

    static constexpr std::int32_t RowPoints = 10;
    static constexpr int PortalScaleSteps = 10;

    // Builds the fall of `ball` without running it; the caller starts it on
    // its routine host, which runs the first step at once. `syncGrids` is told
    // after every turn aside and every portal jump; `turnChange` once, when the
    // ball rests. Either may be empty. All references must outlive the routine.
    template <FallingBall Ball, FallingBallPlayer Player>
    static engine::Routine MoveBallRoutine(Ball& ball, Player& player, GridArray& gridInfos,
                                           std::vector<Vec2>& portalPositions,
                                           std::function<void()> syncGrids,
                                           std::function<void()> turnChange);

    // Marks the waiting balls (rows 0 and 1) whose cell below is an obstacle
    // or occupied as used. `balls` holds balls or pointers to balls.
    template <class BallList>
    static void CheckBallPossibleMoves(BallList& balls, const GridArray& gridInfos);

private:
    static Vec2 CellPosition(std::int32_t row, std::int32_t column) {
        return Vec2(static_cast<float>(row), static_cast<float>(column));
    }
    static Vec3 Scale(int step) {
        const float s = static_cast<float>(step) / static_cast<float>(PortalScaleSteps);
        return Vec3(s, s, s);
    }
};

template <FallingBall Ball, FallingBallPlayer Player>
engine::Routine ServerBall::MoveBallRoutine(Ball& ball, Player& player, GridArray& gridInfos,
                                            std::vector<Vec2>& portalPositions,
                                            std::function<void()> syncGrids,
                                            std::function<void()> turnChange) {
    const std::int32_t gridSizeX = gridInfos.GetLength(0);
    const std::int32_t gridSizeY = gridInfos.GetLength(1);

    for (;;) {
        const Vec2i at = Utils::ToVec2i(ball.GetPosses());
        const std::int32_t x = at.x;
        const std::int32_t y = at.y;
        bool rests = false;
        bool entersPortal = false;

        if (x + 1 >= gridSizeX) {
            rests = true;
        } else {
            GridInfo& below = *gridInfos(x + 1, y);
            if (below.isObstacleObject || below.playerIsHere) {
                rests = true;
            } else if (below.isRotateObject) {
                const std::int32_t d = below.rotate == Rotates::Right ? 1 : -1;
                if ((d == -1 && y == 0) || (d == 1 && y + 1 >= gridSizeY)) {
                    rests = true;
                } else {
                    const GridInfo& side = *gridInfos(x, y + d);
                    if (side.isObstacleObject || side.playerIsHere || side.isRotateObject) {
                        rests = true;
                    } else {
                        ball.SetPosses(CellPosition(x, y + d));
                        below.rotate = Flipped(below.rotate);
                        if (syncGrids) syncGrids();
                        entersPortal = side.isPortalObject;
                    }
                }
            } else {
                ball.SetPosses(ball.GetPosses() + Vec2(1.0f, 0.0f));
                ball.SetScore(ball.GetScore() + RowPoints);
                auto& gamePlayer = *player.gamePlayer;
                gamePlayer.SetScore(gamePlayer.GetScore() + RowPoints);
                entersPortal = below.isPortalObject;
            }
        }

        if (rests) {
            gridInfos(x, y)->playerIsHere = true;
            player.moveStatus = decltype(player.moveStatus)::Waiting;
            // The callback may start the next turn, even the next fall; this
            // routine touches nothing after it.
            if (turnChange) turnChange();
            co_return;
        }

        if (entersPortal) {
            const Vec2 entry = ball.GetPosses();
            Vec2 teleportedPos(0.0f, 0.0f);
            for (const Vec2& position : portalPositions) {
                if (!(position == entry)) {
                    teleportedPos = position;
                    break;
                }
            }
            if (!(teleportedPos == Vec2(0.0f, 0.0f))) {
                for (auto it = portalPositions.begin(); it != portalPositions.end(); ++it) {
                    if (*it == entry) {
                        portalPositions.erase(it);
                        break;
                    }
                }
                const Vec2i entryCell = Utils::ToVec2i(entry);
                gridInfos(entryCell.x, entryCell.y)->isPortalObject = false;

                for (int k = PortalScaleSteps; k >= 1; --k) {
                    ball.SetSize(Scale(k));
                    co_await PortalTime;
                }
                ball.SetPosses(teleportedPos);
                ball.SetSize(Vec3(0.0f, 0.0f, 0.0f));
                co_await PortalTime;
                for (int k = 1; k <= PortalScaleSteps; ++k) {
                    ball.SetSize(Scale(k));
                    co_await PortalTime;
                }

                for (auto it = portalPositions.begin(); it != portalPositions.end(); ++it) {
                    if (it->x == teleportedPos.x && it->y == teleportedPos.y) {
                        portalPositions.erase(it);
                        break;
                    }
                }
                const Vec2i exitCell = Utils::ToVec2i(teleportedPos);
                gridInfos(exitCell.x, exitCell.y)->isPortalObject = false;
                if (syncGrids) syncGrids();
            }
        }
        co_await BallMoveTime;
    }
}

template <class BallList>
void ServerBall::CheckBallPossibleMoves(BallList& balls, const GridArray& gridInfos) {
    constexpr auto WaitingRowsEnd = static_cast<float>(BoardLayout::FirstFieldRow);
    for (auto& entry : balls) {
        auto& ball = detail::Deref(entry);
        const Vec2 position = ball.GetPosses();
        if (!(position.x < WaitingRowsEnd)) continue;
        const Vec2i cell = Utils::ToVec2i(position);
        if (!(cell.x + 1 < gridInfos.GetLength(0))) continue;
        if (!gridInfos.Contains(cell.x + 1, cell.y)) continue;
        const GridInfo& below = *gridInfos(cell.x + 1, cell.y);
        if (below.isObstacleObject || below.playerIsHere) ball.SetIsMoved(true);
    }
}

}  // namespace ballfall
