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

// Byte form of a board cell (18 bytes with its presence byte): pos, the five
// flags, then the rotate direction. A direction other than Left or Right is
// refused on reading.
void NetWriteFields(engine::NetWriter& writer, const GridInfo& cell);
[[nodiscard]] bool NetReadFields(engine::NetReader& reader, GridInfo& cell);

}  // namespace ballfall
