/*
 * Packs a board into a small value that can be copied cheaply, and plays drops on it through the
 * ServerBall fall rules. FromGrid builds the board, Choices lists what the mover may drop, and
 * Drop changes the position in place, so trying several columns needs a copy for each. Whose move
 * it is follows from turn alone.
 */
#include "offline/search_board.h"

#include <bit>

#include "rules/server_ball.h"

namespace ballfall {

namespace {
constexpr float WaitingRow = 1.0f;

Vec2 WaitingPosition(std::int32_t column) { return Vec2(WaitingRow, static_cast<float>(column)); }
}  // namespace

static_assert(FallBoard<SearchBoard>);

std::optional<SearchBoard> SearchBoard::FromGrid(const GridArray& gridInfos,
                                                 const std::vector<Vec2>& portals) {
    // Checked before anything is written, because cells and portals go into fixed arrays; the
    // limits also keep the sizes within int8_t.
    if (gridInfos.Rows() > MaxRows || gridInfos.Columns() > MaxColumns ||
        portals.size() > static_cast<std::size_t>(MaxPortals)) {
        return std::nullopt;
    }
    SearchBoard board;
    board._rows = static_cast<std::int8_t>(gridInfos.Rows());
    board._columns = static_cast<std::int8_t>(gridInfos.Columns());
    for (std::int32_t r = 0; r < gridInfos.Rows(); ++r) {
        for (std::int32_t c = 0; c < gridInfos.Columns(); ++c) {
            const GridInfo& cell = gridInfos(r, c);
            std::uint8_t bits = 0;
            if (cell.isObstacleObject) bits |= Obstacle;
            if (cell.playerIsHere) bits |= Occupied;
            if (cell.isRotateObject) bits |= Rotate;
            if (cell.rotate == Rotates::Right) bits |= TurnsRight;
            if (cell.isPortalObject) bits |= Portal;
            board._cells[Index(r, c)] = bits;
        }
    }
    for (const Vec2& position : portals)
        board._portals[static_cast<std::size_t>(board._portalCount++)] = position;
    return board;
}

// The index must be below _portalCount. Later portals keep their order: erasing 0 of 3 moves
// entries 1 and 2 to 0 and 1, then blanks entry 2.
void SearchBoard::ErasePortal(std::int32_t index) {
    for (std::int32_t i = index; i + 1 < _portalCount; ++i)
        _portals[static_cast<std::size_t>(i)] = _portals[static_cast<std::size_t>(i + 1)];
    --_portalCount;
    _portals[static_cast<std::size_t>(_portalCount)] =
        Vec2();  // so that equal boards compare equal
}

bool SearchGame::IsOpen(std::int32_t column) const {
    return !ServerBall::WayDownClosed(board, WaitingPosition(column));
}

SearchGame::BallSet SearchGame::Choices() const {
    const BallSet own = available[static_cast<std::size_t>(Mover())];
    BallSet open = 0;
    for (std::int32_t c = 0; c < board.Columns(); ++c) {
        const auto bit = static_cast<BallSet>(1u << c);
        if ((own & bit) != 0 && IsOpen(c)) open = static_cast<BallSet>(open | bit);
    }
    // After a Drop the mover holds only open balls, so the fallback matters for positions built in
    // another way.
    return open != 0 ? open : own;
}

std::int32_t SearchGame::Drop(std::int32_t column) {
    // Kept now because Mover() changes with turn below, while the points belong to whoever
    // dropped.
    const auto mover = static_cast<std::size_t>(Mover());
    available[mover] = static_cast<BallSet>(available[mover] & ~(1u << column));
    const ServerBall::Fall fall = ServerBall::InstantFall(board, WaitingPosition(column));
    scores[mover] += fall.points;

    // The turn change: the next player's waiting balls that can no longer
    // fall are used; the game ends when nobody has a ball; a player without
    // one is passed over.
    for (;;) {
        // Runs at most twice. If player 0 drops on turn 4 and player 1 has no open ball on turn 5,
        // turn 6 returns to player 0, whose own closed balls are then removed too.
        ++turn;
        const auto next = static_cast<std::size_t>(Mover());
        for (std::int32_t c = 0; c < board.Columns(); ++c) {
            if ((available[next] & (1u << c)) != 0 && !IsOpen(c))
                available[next] = static_cast<BallSet>(available[next] & ~(1u << c));
        }
        if (available[0] == 0 && available[1] == 0) {
            finished = true;
            break;
        }
        if (available[next] != 0) break;
    }
    return fall.points;
}

std::int32_t SearchGame::BallsLeft() const {
    return std::popcount(available[0]) + std::popcount(available[1]);
}

}  // namespace ballfall
