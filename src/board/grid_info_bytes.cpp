/*
 * Writes and reads the fields of a cell in one fixed order, so a change to either function needs
 * the same change in the other.
 */
#include "board/grid_info_bytes.h"

namespace ballfall {

void NetWriteFields(engine::NetWriter& writer, const GridInfo& cell) {
    writer.Write(cell.pos);
    writer.Write(cell.playerIsHere);
    writer.Write(cell.isSelectorObject);
    writer.Write(cell.isObstacleObject);
    writer.Write(cell.isRotateObject);
    writer.Write(cell.isPortalObject);
    writer.Write(cell.rotate);
}

bool NetReadFields(engine::NetReader& reader, GridInfo& cell) {
    std::int32_t rotate = 0;
    // Stops at the first failed read, which may leave the cell partly filled.
    if (!(reader.Read(cell.pos) && reader.Read(cell.playerIsHere) &&
          reader.Read(cell.isSelectorObject) && reader.Read(cell.isObstacleObject) &&
          reader.Read(cell.isRotateObject) && reader.Read(cell.isPortalObject) &&
          reader.Read(rotate))) {
        return false;
    }
    // Tested as an integer before the cast, so a 2 fails the reader instead of becoming a Rotates
    // without a name.
    if (rotate != static_cast<std::int32_t>(Rotates::Left) &&
        rotate != static_cast<std::int32_t>(Rotates::Right)) {
        return reader.Fail();
    }
    cell.rotate = static_cast<Rotates>(rotate);
    return true;
}

}  // namespace ballfall
