#pragma once

#include <cstdint>

namespace ballfall {

// The shape every board of the game has: 14 rows of 10 columns. Row 0 holds
// the selector, row 1 the players' waiting balls (ball j of a player waits in
// column j), rows 2 to 13 are the playing field. Four portals per board.
struct BoardLayout {
    static constexpr std::int32_t Width = 10;   // columns
    static constexpr std::int32_t Height = 14;  // rows
    static constexpr std::int32_t PortalCount = 4;
    static constexpr std::int32_t SelectorRow = 0;
    static constexpr std::int32_t WaitingRow = 1;
    static constexpr std::int32_t FirstFieldRow = 2;
};

}  // namespace ballfall
