/*
 * Turns rooms and their members into bytes and back with one field list for both directions, the
 * stream type deciding whether a field is written or read. The calls are chained with &&, so the
 * first one that fails skips the rest and makes the whole result false.
 */
#include "matchmaking/room_bytes.h"

#include "board/grid_utils.h"
#include "matchmaking/room_player.h"
#include "online/turn_manager.h"

namespace ballfall {

template <class Stream>
bool NetFields(Stream& s, engine::FieldsOf<Stream, Room::Players> member) {
    return s(member.roomPlayer) &&
           s.Enum(member.roomPlayerColor, RoomPlayerColor::Purple, RoomPlayerColor::None);
}

template <class Stream>
bool NetFields(Stream& s, engine::FieldsOf<Stream, Room> room) {
    return s(room.roomName) && s(room.matchId) && s(room.turnManager) && s(room.roomPlayers) &&
           s(room.grids) && s(room.portalPositions) && s(room.width) && s(room.height) &&
           s(room.roomHost) && s(room.maxPlayer) &&
           s.Enum(room.roomAvailability, RoomAvailability::Empty, RoomAvailability::Full) &&
           s.Enum(room.roomStatus, RoomStatus::Waiting, RoomStatus::Finished) &&
           // A room travels with no board (the lobby's list) or a whole one.
           s.Check([&] {
               // Comes last because it needs the width, height and cells already read: a 3 x 2
               // room must carry 6 cells or none.
               return room.grids.empty() ||
                      GridUtils::IsWholeBoard(room.width, room.height, room.grids);
           });
}

// The template bodies are visible only here, so each stream and type pair used elsewhere needs its
// line or linking fails.
template bool NetFields(engine::NetWriteStream&, const Room::Players&);
template bool NetFields(engine::NetReadStream&, Room::Players&);
template bool NetFields(engine::NetWriteStream&, const Room&);
template bool NetFields(engine::NetReadStream&, Room&);

}  // namespace ballfall
