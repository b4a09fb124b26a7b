#pragma once

#include "board/grid_info_bytes.h"
#include "engine/net/net_object.h"
#include "matchmaking/room.h"

namespace ballfall {

// Byte forms of a room and of its members, fields in declaration order (the
// engine adds the presence byte and the list counts).
//
// A member's colour, the room's availability and status must name one of
// their enumeration's members, and a room's board must be either empty or
// exactly width x height present cells; anything else is refused, so that a
// peer cannot make the receiver index past its colour tables or its board.
void NetWriteFields(engine::NetWriter& writer, const Room::Players& member);
[[nodiscard]] bool NetReadFields(engine::NetReader& reader, Room::Players& member);

void NetWriteFields(engine::NetWriter& writer, const Room& room);
[[nodiscard]] bool NetReadFields(engine::NetReader& reader, Room& room);

}  // namespace ballfall
