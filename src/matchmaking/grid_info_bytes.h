#pragma once

#include "board/grid_info.h"
#include "engine/net/bytes.h"

namespace ballfall {

// Byte form of a board cell (18 bytes with its presence byte): pos, the five
// flags, then the rotate direction. A direction other than Left or Right is
// refused on reading.
void NetWriteFields(engine::NetWriter& writer, const GridInfo& cell);
[[nodiscard]] bool NetReadFields(engine::NetReader& reader, GridInfo& cell);

}  // namespace ballfall
