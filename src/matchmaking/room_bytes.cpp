#include "matchmaking/room_bytes.h"

#include "board/grid_utils.h"
#include "matchmaking/room_player.h"
#include "online/turn_manager.h"

namespace ballfall {

namespace {

template <class E>
bool ReadEnum(engine::NetReader& reader, E& value, std::int32_t first, std::int32_t last) {
    std::int32_t raw = 0;
    if (!reader.Read(raw)) return false;
    if (raw < first || raw > last) return reader.Fail();
    value = static_cast<E>(raw);
    return true;
}

}  // namespace

void NetWriteFields(engine::NetWriter& writer, const Room::Players& member) {
    writer.Write(member.roomPlayer);
    writer.Write(member.roomPlayerColor);
}

bool NetReadFields(engine::NetReader& reader, Room::Players& member) {
    return reader.Read(member.roomPlayer) &&
           ReadEnum(reader, member.roomPlayerColor,
                    static_cast<std::int32_t>(RoomPlayerColor::Purple),
                    static_cast<std::int32_t>(RoomPlayerColor::None));
}

void NetWriteFields(engine::NetWriter& writer, const Room& room) {
    writer.Write(room.roomName);
    writer.Write(room.matchId);
    writer.Write(room.turnManager);
    writer.Write(room.roomPlayers);
    writer.Write(room.grids);
    writer.Write(room.portalPositions);
    writer.Write(room.width);
    writer.Write(room.height);
    writer.Write(room.roomHost);
    writer.Write(room.maxPlayer);
    writer.Write(room.roomAvailability);
    writer.Write(room.roomStatus);
}

bool NetReadFields(engine::NetReader& reader, Room& room) {
    const bool read =
        reader.Read(room.roomName) && reader.Read(room.matchId) && reader.Read(room.turnManager) &&
        reader.Read(room.roomPlayers) && reader.Read(room.grids) &&
        reader.Read(room.portalPositions) && reader.Read(room.width) && reader.Read(room.height) &&
        reader.Read(room.roomHost) && reader.Read(room.maxPlayer) &&
        ReadEnum(reader, room.roomAvailability, static_cast<std::int32_t>(RoomAvailability::Empty),
                 static_cast<std::int32_t>(RoomAvailability::Full)) &&
        ReadEnum(reader, room.roomStatus, static_cast<std::int32_t>(RoomStatus::Waiting),
                 static_cast<std::int32_t>(RoomStatus::Finished));
    if (!read) return false;
    // A room travels with no board (the lobby's list) or a whole one.
    return room.grids.empty() || GridUtils::IsWholeBoard(room.width, room.height, room.grids) ||
           reader.Fail();
}

}  // namespace ballfall
