#pragma once

// Hand-built boards for tests, drawn as text: one string per row, one
// character per cell: '.' open, '#' obstacle, '<' '>' rotate cells, 'O'
// portal, 'S' selector row cell, '*' a cell where a ball rests.

#include <string>
#include <vector>

#include "board/grid_info.h"
#include "board/grid_utils.h"
#include "rules/simulated_drop.h"

namespace ballfall::test {

// `grids` and `gridInfos` (ListedBoard: the array reads the list).
struct TextBoard : ListedBoard {
    std::vector<Vec2> portalPositions;  // in the order given to MakeBoard
};

inline TextBoard MakeBoard(const std::vector<std::string>& rows,
                           const std::vector<Vec2>& portalOrder = {}) {
    TextBoard board;
    const auto height = static_cast<std::int32_t>(rows.size());
    const auto width = height == 0 ? 0 : static_cast<std::int32_t>(rows[0].size());
    for (std::int32_t r = 0; r < height; ++r) {
        for (std::int32_t c = 0; c < width; ++c) {
            GridInfo& cell = board.grids.emplace_back();
            cell.pos = Vec2(static_cast<float>(r), static_cast<float>(c));
            switch (rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) {
                case '#':
                    cell.isObstacleObject = true;
                    break;
                case '<':
                    cell.isRotateObject = true;
                    cell.rotate = Rotates::Left;
                    break;
                case '>':
                    cell.isRotateObject = true;
                    cell.rotate = Rotates::Right;
                    break;
                case 'O':
                    cell.isPortalObject = true;
                    break;
                case 'S':
                    cell.isSelectorObject = true;
                    break;
                case '*':
                    cell.playerIsHere = true;
                    break;
                default:
                    break;
            }
        }
    }
    board.ShapeArray(height, width);
    board.portalPositions = portalOrder;
    return board;
}

// The board back as text, in the same alphabet ('*' wins over the kind).
inline std::vector<std::string> BoardText(const GridArray& gridInfos) {
    return BoardLines(gridInfos);
}

}  // namespace ballfall::test
