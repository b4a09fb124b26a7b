#pragma once

#include <string_view>
#include <type_traits>

#include "board/grid_info.h"
#include "engine/net/bytes.h"

namespace ballfall {

// The cell's name in remote call signatures ("list<GridInfo>").
[[nodiscard]] constexpr std::string_view NetRecordName(std::type_identity<GridInfo>) {
    return "GridInfo";
}

// Byte form of a cell's place: the floats row and column, like a Vec2. A
// place that is not a whole row and column a board can have is refused on
// reading.
inline void NetWrite(engine::NetWriter& w, CellPos pos) { engine::NetWrite(w, Vec2(pos)); }
[[nodiscard]] inline bool NetRead(engine::NetReader& r, CellPos& pos) {
    Vec2 value;
    if (!engine::NetRead(r, value)) return false;
    const auto whole = [](float v) {
        return v >= 0.0f && v <= static_cast<float>(CellPos::Max) &&
               v == static_cast<float>(static_cast<std::int32_t>(v));
    };
    if (!whole(value.x) || !whole(value.y)) return r.Fail();
    pos = CellPos(value);
    return true;
}

// Byte form of a board cell (18 bytes with its presence byte): pos, the five
// flags, then the rotate direction. A direction other than Left or Right is
// refused on reading.
template <class Stream>
[[nodiscard]] bool NetFields(Stream& s, engine::FieldsOf<Stream, GridInfo> cell) {
    return s(cell.pos) && s(cell.playerIsHere) && s(cell.isSelectorObject) &&
           s(cell.isObstacleObject) && s(cell.isRotateObject) && s(cell.isPortalObject) &&
           s.Enum(cell.rotate, Rotates::Left, Rotates::Right);
}

// Reading a cell: boards hold their cells by value, so a cell that arrives
// absent (presence byte 0) refuses the message instead of leaving a hole.
// Writing is the engine's record form (presence byte 1, then the fields).
[[nodiscard]] inline bool NetRead(engine::NetReader& r, GridInfo& cell) {
    bool present = false;
    if (!r.ReadBool(present)) return false;
    if (!present) return r.Fail();
    cell = GridInfo{};
    return engine::NetReadFields(r, cell);
}

}  // namespace ballfall
