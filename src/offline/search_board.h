#pragma once

// The computer opponent's copy of a running game, made for searching: the
// cells as a few bits each, the unused portals, which balls each player can
// still drop, the scores and whose turn it is. A plain value of fixed size:
// copying it is how the search makes a move, so no node allocates. Drops are
// played by the game's own fall rules (ServerBall over this board).

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "board/grid_info.h"

namespace ballfall {

// The board part: answers the ball rules' FallBoard questions.
class SearchBoard {
public:
    static constexpr std::int32_t MaxRows = 14;
    static constexpr std::int32_t MaxColumns = 10;
    static constexpr std::int32_t MaxPortals = 8;

    // A copy of `gridInfos` and its portal list; nullopt when the board is
    // larger than the search holds (every generated board fits).
    [[nodiscard]] static std::optional<SearchBoard> FromGrid(const GridArray& gridInfos,
                                                             const std::vector<Vec2>& portals);

    [[nodiscard]] std::int32_t Rows() const { return _rows; }
    [[nodiscard]] std::int32_t Columns() const { return _columns; }
    [[nodiscard]] bool IsObstacle(std::int32_t r, std::int32_t c) const {
        return Has(r, c, Obstacle);
    }
    [[nodiscard]] bool IsOccupied(std::int32_t r, std::int32_t c) const {
        return Has(r, c, Occupied);
    }
    [[nodiscard]] bool IsRotate(std::int32_t r, std::int32_t c) const { return Has(r, c, Rotate); }
    [[nodiscard]] bool IsPortal(std::int32_t r, std::int32_t c) const { return Has(r, c, Portal); }
    [[nodiscard]] Rotates RotateOf(std::int32_t r, std::int32_t c) const {
        return Has(r, c, TurnsRight) ? Rotates::Right : Rotates::Left;
    }
    void FlipRotate(std::int32_t r, std::int32_t c) { Bits(r, c) ^= TurnsRight; }
    void ClearPortal(std::int32_t r, std::int32_t c) {
        Bits(r, c) &= static_cast<std::uint8_t>(~Portal);
    }
    void SetOccupied(std::int32_t r, std::int32_t c) { Bits(r, c) |= Occupied; }

    [[nodiscard]] std::int32_t PortalCount() const { return _portalCount; }
    [[nodiscard]] Vec2 PortalAt(std::int32_t index) const {
        return _portals[static_cast<std::size_t>(index)];
    }
    void ErasePortal(std::int32_t index);

    bool operator==(const SearchBoard&) const = default;

private:
    enum Bit : std::uint8_t {
        Obstacle = 1,
        Occupied = 2,
        Rotate = 4,
        TurnsRight = 8,
        Portal = 16,
    };
    [[nodiscard]] bool Has(std::int32_t r, std::int32_t c, Bit bit) const {
        return (_cells[Index(r, c)] & bit) != 0;
    }
    [[nodiscard]] std::uint8_t& Bits(std::int32_t r, std::int32_t c) { return _cells[Index(r, c)]; }
    [[nodiscard]] static std::size_t Index(std::int32_t r, std::int32_t c) {
        return static_cast<std::size_t>(r * MaxColumns + c);
    }

    std::array<std::uint8_t, MaxRows * MaxColumns> _cells{};
    std::array<Vec2, MaxPortals> _portals{};
    std::int8_t _rows = 0;
    std::int8_t _columns = 0;
    std::int8_t _portalCount = 0;
};

// A whole game position for the search: the board, each player's balls that
// are not used yet (bit c: the ball of column c), the scores and the turn.
// Player 0 moves on even turns, player 1 on odd ones; a player without a ball
// is skipped, as in the game.
struct SearchGame {
    static constexpr std::int32_t Players = 2;
    using BallSet = std::uint16_t;

    SearchBoard board;
    std::array<BallSet, Players> available{};
    std::array<std::int32_t, Players> scores{};
    std::int32_t turn = 0;
    bool finished = false;

    [[nodiscard]] std::int32_t Mover() const { return turn % Players; }
    [[nodiscard]] std::int32_t Lead(std::int32_t player) const {
        return scores[static_cast<std::size_t>(player)] -
               scores[static_cast<std::size_t>(1 - player)];
    }

    // The mover's balls it may drop: those whose way down is open, or, when
    // none is open, every ball it still has (dropping one then only uses it).
    [[nodiscard]] BallSet Choices() const;
    // Whether the mover's ball in `column` is open below.
    [[nodiscard]] bool IsOpen(std::int32_t column) const;

    // The mover drops its ball in `column`: the fall by the game's rules, its
    // points to the mover, then the turn change as the game makes it (the
    // next player's closed balls become used, the end of the game, skipped
    // players). Returns the points scored.
    std::int32_t Drop(std::int32_t column);

    // How many balls are left to drop in all.
    [[nodiscard]] std::int32_t BallsLeft() const;

    bool operator==(const SearchGame&) const = default;
};

}  // namespace ballfall
