#pragma once

// The ball rules: how a dropped ball falls, scores, turns aside and jumps
// through portals, and which waiting balls can no longer fall. Written once:
// the steps of a fall over any FallBoard, and the timed fall over the ball and
// player types. The online game instantiates the timed fall with its networked
// ball and turn-manager record, the offline game with its ball view and its
// own record; the computer opponent runs the same steps without waits on its
// compact search board.

#include <bit>
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "board/board_layout.h"
#include "board/grid_info.h"
#include "board/grid_utils.h"
#include "engine/routines.h"
#include "rules/fall_board.h"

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
// A ball whose portal frames nobody sees (the server's copy of a falling
// ball, whose clients play the fall's course themselves) says so with
// `static constexpr bool UnseenPortalFrames = true;`.
template <class Ball>
concept UnseenPortalFrames = Ball::UnseenPortalFrames;

// A list element as a pointer to the ball, whether the list holds balls,
// pointers or references that may have gone (null then).
template <class T>
auto* BallOf(T& value) {
    if constexpr (requires { value.Get(); }) {
        return value.Get();
    } else if constexpr (requires { *value; }) {
        return &*value;
    } else {
        return &value;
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
    // Balls in rows above this one still wait to be dropped.
    static constexpr auto WaitingRowsEnd = static_cast<float>(BoardLayout::FirstFieldRow);

    // What one step of a fall did.
    enum class StepKind {
        Rests,  // the ball stays where it is; its cell is now marked occupied
        Down,   // moved one row down (and scores)
        Aside,  // turned aside on its own row; the rotate cell below has flipped
    };
    struct Step {
        StepKind kind = StepKind::Rests;
        Vec2i cell;                 // where the ball is after the step
        bool entersPortal = false;  // that cell is a portal: a jump starts there
    };

    // One fall step of a ball standing in `at`: the tests in their order,
    // and the board change the step makes (a flip, or the resting mark).
    template <FallBoard Board>
    static Step FallStep(Board& board, Vec2i at);

    // Starts a portal jump from the ball's position `entry`: the exit is the
    // earliest listed portal other than the entry. With an exit, the entry
    // leaves the list and the board; without one (nullopt) nothing changes.
    template <FallBoard Board>
    static std::optional<Vec2> BeginPortalJump(Board& board, Vec2 entry);
    // Ends a jump at `exit`: the exit portal leaves the list and the board.
    template <FallBoard Board>
    static void EndPortalJump(Board& board, Vec2 exit);

    // Whether a waiting ball at `position` can no longer fall: it stands in
    // the waiting rows and the cell below is an obstacle or occupied.
    template <FallBoard Board>
    static bool WayDownClosed(const Board& board, Vec2 position);

    // A whole fall at once, without waits or views, from `start`: where the
    // ball rests and the points it scored. Changes the board as the timed
    // fall does.
    struct Fall {
        Vec2i rest;
        std::int32_t points = 0;
    };
    template <FallBoard Board>
    static Fall InstantFall(Board& board, Vec2 start);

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
    // or occupied as used. `balls` holds balls, pointers to balls or
    // references to them; references to balls that are gone are skipped.
    template <class BallList>
    static void CheckBallPossibleMoves(BallList& balls, const GridArray& gridInfos);
    // The same check for balls known to wait in the waiting row in their own
    // columns: bit j of `waiting` is a ball at (WaitingRow, j). The result
    // has the bits of the stuck ones; no ball is read.
    static std::uint64_t StuckColumns(std::uint64_t waiting, const GridArray& gridInfos);

private:
    static Vec2 CellPosition(Vec2i cell) {
        return Vec2(static_cast<float>(cell.x), static_cast<float>(cell.y));
    }
    static Vec3 Scale(int step) {
        const float s = static_cast<float>(step) / static_cast<float>(PortalScaleSteps);
        return Vec3(s, s, s);
    }
};

template <FallBoard Board>
ServerBall::Step ServerBall::FallStep(Board& board, Vec2i at) {
    const std::int32_t x = at.x;
    const std::int32_t y = at.y;
    auto rest = [&] {
        board.SetOccupied(x, y);
        return Step{StepKind::Rests, at, false};
    };
    if (x + 1 >= board.Rows()) return rest();
    if (board.IsObstacle(x + 1, y) || board.IsOccupied(x + 1, y)) return rest();
    if (board.IsRotate(x + 1, y)) {
        const std::int32_t d = board.RotateOf(x + 1, y) == Rotates::Right ? 1 : -1;
        if ((d == -1 && y == 0) || (d == 1 && y + 1 >= board.Columns())) return rest();
        if (board.IsObstacle(x, y + d) || board.IsOccupied(x, y + d) || board.IsRotate(x, y + d))
            return rest();
        board.FlipRotate(x + 1, y);
        return Step{StepKind::Aside, Vec2i{x, y + d}, board.IsPortal(x, y + d)};
    }
    return Step{StepKind::Down, Vec2i{x + 1, y}, board.IsPortal(x + 1, y)};
}

template <FallBoard Board>
std::optional<Vec2> ServerBall::BeginPortalJump(Board& board, Vec2 entry) {
    std::optional<Vec2> exit;
    for (std::int32_t i = 0; i < board.PortalCount(); ++i) {
        if (!(board.PortalAt(i) == entry)) {
            exit = board.PortalAt(i);
            break;
        }
    }
    // No other portal, or one at (0, 0), which a search that found nothing
    // also yields: no jump.
    if (!exit || *exit == Vec2(0.0f, 0.0f)) return std::nullopt;
    for (std::int32_t i = 0; i < board.PortalCount(); ++i) {
        if (board.PortalAt(i) == entry) {
            board.ErasePortal(i);
            break;
        }
    }
    const Vec2i entryCell = Utils::ToVec2i(entry);
    board.ClearPortal(entryCell.x, entryCell.y);
    return exit;
}

template <FallBoard Board>
void ServerBall::EndPortalJump(Board& board, Vec2 exit) {
    for (std::int32_t i = 0; i < board.PortalCount(); ++i) {
        const Vec2 listed = board.PortalAt(i);
        if (listed.x == exit.x && listed.y == exit.y) {
            board.ErasePortal(i);
            break;
        }
    }
    const Vec2i exitCell = Utils::ToVec2i(exit);
    board.ClearPortal(exitCell.x, exitCell.y);
}

template <FallBoard Board>
bool ServerBall::WayDownClosed(const Board& board, Vec2 position) {
    if (!(position.x < WaitingRowsEnd)) return false;
    const Vec2i cell = Utils::ToVec2i(position);
    if (!(cell.x + 1 < board.Rows())) return false;
    if (cell.x + 1 < 0 || cell.y < 0 || cell.y >= board.Columns()) return false;
    return board.IsObstacle(cell.x + 1, cell.y) || board.IsOccupied(cell.x + 1, cell.y);
}

template <FallBoard Board>
ServerBall::Fall ServerBall::InstantFall(Board& board, Vec2 start) {
    Fall fall;
    Vec2 position = start;
    for (;;) {
        const Step step = FallStep(board, Utils::ToVec2i(position));
        if (step.kind == StepKind::Rests) {
            fall.rest = step.cell;
            return fall;
        }
        if (step.kind == StepKind::Down) {
            position = position + Vec2(1.0f, 0.0f);
            fall.points += RowPoints;
        } else {
            position = CellPosition(step.cell);
        }
        if (step.entersPortal) {
            if (const std::optional<Vec2> exit = BeginPortalJump(board, position)) {
                position = *exit;
                EndPortalJump(board, *exit);
            }
        }
    }
}

template <FallingBall Ball, FallingBallPlayer Player>
engine::Routine ServerBall::MoveBallRoutine(Ball& ball, Player& player, GridArray& gridInfos,
                                            std::vector<Vec2>& portalPositions,
                                            std::function<void()> syncGrids,
                                            std::function<void()> turnChange) {
    GridFallBoard board(gridInfos, portalPositions);
    for (;;) {
        const Step step = FallStep(board, Utils::ToVec2i(ball.GetPosses()));
        if (step.kind == StepKind::Rests) {
            player.moveStatus = decltype(player.moveStatus)::Waiting;
            // The callback may start the next turn, even the next fall; this
            // routine touches nothing after it.
            if (turnChange) turnChange();
            co_return;
        }
        if (step.kind == StepKind::Aside) {
            ball.SetPosses(CellPosition(step.cell));
            if (syncGrids) syncGrids();
        } else {
            ball.SetPosses(ball.GetPosses() + Vec2(1.0f, 0.0f));
            ball.SetScore(ball.GetScore() + RowPoints);
            auto& gamePlayer = *player.gamePlayer;
            gamePlayer.SetScore(gamePlayer.GetScore() + RowPoints);
        }

        if (step.entersPortal) {
            if (const std::optional<Vec2> exit = BeginPortalJump(board, ball.GetPosses())) {
                if constexpr (detail::UnseenPortalFrames<Ball>) {
                    // Nobody sees this ball's frames: the jump takes as long
                    // in one wait as in its frames.
                    co_await engine::WaitSeconds{PortalTime.seconds * (2 * PortalScaleSteps + 1)};
                    ball.SetPosses(*exit);
                    ball.SetSize(Scale(PortalScaleSteps));
                } else {
                    for (int k = PortalScaleSteps; k >= 1; --k) {
                        ball.SetSize(Scale(k));
                        co_await PortalTime;
                    }
                    ball.SetPosses(*exit);
                    ball.SetSize(Vec3(0.0f, 0.0f, 0.0f));
                    co_await PortalTime;
                    for (int k = 1; k <= PortalScaleSteps; ++k) {
                        ball.SetSize(Scale(k));
                        co_await PortalTime;
                    }
                }
                EndPortalJump(board, *exit);
                if (syncGrids) syncGrids();
            }
        }
        co_await BallMoveTime;
    }
}

inline std::uint64_t ServerBall::StuckColumns(std::uint64_t waiting, const GridArray& gridInfos) {
    std::vector<Vec2> noPortals;  // the check reads cells only
    const GridFallBoard board(gridInfos, noPortals);
    std::uint64_t stuck = 0;
    constexpr auto row = static_cast<float>(BoardLayout::WaitingRow);
    for (std::uint64_t left = waiting; left != 0; left &= left - 1) {
        const int j = std::countr_zero(left);
        if (WayDownClosed(board, Vec2(row, static_cast<float>(j)))) stuck |= std::uint64_t{1} << j;
    }
    return stuck;
}

template <class BallList>
void ServerBall::CheckBallPossibleMoves(BallList& balls, const GridArray& gridInfos) {
    std::vector<Vec2> noPortals;  // the check reads cells only
    const GridFallBoard board(gridInfos, noPortals);
    for (auto& entry : balls) {
        auto* ball = detail::BallOf(entry);
        if (ball != nullptr && WayDownClosed(board, ball->GetPosses())) ball->SetIsMoved(true);
    }
}

}  // namespace ballfall
