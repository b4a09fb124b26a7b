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
//
// Defined for the writing and the reading stream (engine::NetWriteStream,
// engine::NetReadStream).
template <class Stream>
[[nodiscard]] bool NetFields(Stream& s, engine::FieldsOf<Stream, Room::Players> member);
template <class Stream>
[[nodiscard]] bool NetFields(Stream& s, engine::FieldsOf<Stream, Room> room);

}  // namespace ballfall
