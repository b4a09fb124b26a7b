/*
 * Builds and edits the record of one room: its name, its member list, the colours the members hold
 * and its generated board. Both list edits end in UpdateAvailability, so the full flag follows the
 * member count as long as members come and go through AddPlayer and RemovePlayer. A colour request
 * settles on a free colour first, then looks up the member and copies the result to that member's
 * game player. Members are matched by pointer through weak references, so a destroyed player
 * compares as null.
 */
#include "matchmaking/room.h"

#include <utf8.h>

#include <algorithm>

#include "board/board_generator.h"
#include "engine/world.h"
#include "matchmaking/room_player.h"
#include "online/game_player.h"
#include "online/player_manager.h"

namespace ballfall {

namespace {

// The code points with the Unicode White_Space property.
constexpr bool IsUnicodeWhiteSpace(char32_t c) {
    return (c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x0085 || c == 0x00A0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

Room::Room(std::string matchIdValue, std::optional<std::string_view> roomNameValue,
           RoomPlayer* hostPlayer)
    : matchId(std::move(matchIdValue)), maxPlayer(HostedMaxPlayer) {
    // IsBlankName is true for an absent name, so the optional is dereferenced only when it holds a
    // value. A name "arena" with identifier "AB12" becomes "arena:#AB12".
    roomName = IsBlankName(roomNameValue) ? std::string(DefaultName) : std::string(*roomNameValue);
    roomName += NameSeparator;
    // Reads the member, because matchIdValue has already been moved from.
    roomName += matchId;
    // Needs maxPlayer set by the initialiser list: with 2 places one member leaves the room Empty,
    // while the default of 0 would mark it Full.
    AddPlayer(hostPlayer);
    roomHost = hostPlayer;
}

bool Room::IsBlankName(std::optional<std::string_view> name) {
    if (!name || name->empty()) return true;
    // unchecked::next does no bounds or validity checks, so the loop below may run only on text
    // already known to be valid UTF-8.
    if (!utf8::is_valid(name->begin(), name->end())) return false;
    auto it = name->begin();
    while (it != name->end()) {
        if (!IsUnicodeWhiteSpace(static_cast<char32_t>(utf8::unchecked::next(it)))) return false;
    }
    return true;
}

void Room::AddPlayer(RoomPlayer* player) {
    roomPlayers.push_back(Players{player, RoomPlayerColor::None});
    UpdateAvailability();
}

void Room::RemovePlayer(const RoomPlayer* player) {
    auto it = std::find_if(roomPlayers.begin(), roomPlayers.end(), [player](const Players& member) {
        return member.roomPlayer.Get() == player;
    });
    if (it != roomPlayers.end()) roomPlayers.erase(it);
    UpdateAvailability();
}

void Room::UpdateAvailability() {
    // The size is cast to a signed type so that a negative maxPlayer is not turned into a huge
    // unsigned number in the comparison.
    roomAvailability = static_cast<std::int64_t>(roomPlayers.size()) >= maxPlayer
                           ? RoomAvailability::Full
                           : RoomAvailability::Empty;
}

bool Room::HasColor(RoomPlayerColor color) const {
    return std::any_of(roomPlayers.begin(), roomPlayers.end(),
                       [color](const Players& member) { return member.roomPlayerColor == color; });
}

bool Room::HasMember(const RoomPlayer* player) const {
    return std::any_of(roomPlayers.begin(), roomPlayers.end(), [player](const Players& member) {
        return member.roomPlayer.Get() == player;
    });
}

// The pointer leads into roomPlayers and holds only until a member is added or removed.
Room::Players* Room::FindMember(const RoomPlayer* player) {
    auto it = std::find_if(roomPlayers.begin(), roomPlayers.end(), [player](const Players& member) {
        return member.roomPlayer.Get() == player;
    });
    return it == roomPlayers.end() ? nullptr : &*it;
}

RoomPlayerColor Room::GetAvailableColor() const {
    // Goes up from value 0, so the lowest-numbered free colour wins.
    for (std::int32_t value = 0; value < RoomPlayerColorCount; ++value) {
        const auto color = static_cast<RoomPlayerColor>(value);
        if (!HasColor(color)) return color;
    }
    return RoomPlayerColor::None;
}

std::vector<RoomPlayerColor> Room::GetUsedColors() const {
    std::vector<RoomPlayerColor> used;
    for (const Players& member : roomPlayers) {
        if (member.roomPlayerColor != RoomPlayerColor::None) used.push_back(member.roomPlayerColor);
    }
    return used;
}

// The requester's old colour still counts as held while the new one is chosen, since the entry is
// overwritten only afterwards. A holder of Purple who asks for Purple again while the other member
// has Yellow therefore gets Blue.
void Room::SetPlayerColor(const RoomPlayer* player, RoomPlayerColor color) {
    // A value that names no colour would later index past the ball templates;
    // it is handled like a request for a colour that is taken.
    if (!IsKnownColor(color) || HasColor(color)) color = GetAvailableColor();
    Players* member = FindMember(player);
    if (!member) return;
    member->roomPlayerColor = color;
    // A null `player` matches a member whose object is gone, so this can be null even though a
    // member was found.
    RoomPlayer* roomPlayer = member->roomPlayer.Get();
    PlayerManager* manager = roomPlayer ? roomPlayer->playerManager : nullptr;
    if (manager && manager->gamePlayer) manager->gamePlayer->color = color;
}

void Room::CreateRandomRoom(std::int32_t newWidth, std::int32_t newHeight) {
    width = newWidth;
    height = newHeight;
    // Expects `grids` to be empty, since cells are appended and leftovers would make the list
    // longer than width x height. The portals come second because they are placed using the width
    // and the cells made here.
    BoardGenerator::CreateCells(engine::World::Current().Rng(), width, height, grids);
    CreateRandomPortals(BoardLayout::PortalCount);
}

void Room::CreateRandomPortals(std::int32_t portalCount) {
    BoardGenerator::CreatePortals(engine::World::Current().Rng(), width, portalCount, grids,
                                  portalPositions);
}

}  // namespace ballfall
