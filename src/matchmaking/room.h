#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_layout.h"
#include "board/grid_info.h"
#include "board/player_color.h"
#include "engine/net/net_object.h"

namespace ballfall {

class RoomPlayer;
class TurnManager;

enum class RoomStatus : std::int32_t { Waiting = 0, Playing = 1, Finished = 2 };

// Empty means the room has a free place, not that it has no members.
enum class RoomAvailability : std::int32_t { Empty = 0, Full = 1 };

// Declared with the others for the protocol's sake; nothing uses it.
enum class RoomAccessibility : std::int32_t { Public = 0, Private = 1 };

// The server's record of one online room: name and match identifier, the
// members with their colours, the board, capacity, host and state. The match
// maker owns rooms (shared with the turn manager of a running game); clients
// hold read-only snapshots that arrive in the room player's calls.
//
// The field order is also the order of the byte form.
struct Room {
    static constexpr std::string_view NetTypeName = "Room";

    // One member of a room. The room player belongs to its connection; the
    // member refers to it weakly and reads as none once it is destroyed.
    struct Players {
        static constexpr std::string_view NetTypeName = "Players";

        engine::NetRef<RoomPlayer> roomPlayer;
        RoomPlayerColor roomPlayerColor = RoomPlayerColor::None;
    };

    static constexpr std::int32_t HostedMaxPlayer = 2;
    static constexpr std::string_view NameSeparator = ":#";
    static constexpr std::string_view DefaultName = "Room";

    // An unnamed room with no members, no board and no host (the byte reader
    // fills one of these).
    Room() = default;

    // A hosted room: the name is `roomName` + ":#" + `matchId`, or "Room:#" +
    // `matchId` when `roomName` is absent, empty or only Unicode white space.
    // The host is the first member, colour None.
    Room(std::string matchIdValue, std::optional<std::string_view> roomNameValue,
         RoomPlayer* hostPlayer);

    std::string roomName;
    std::string matchId;
    engine::NetRef<TurnManager> turnManager;
    std::vector<Players> roomPlayers;
    GridList grids;
    std::vector<Vec2> portalPositions;
    std::int32_t width = BoardLayout::Width;
    std::int32_t height = BoardLayout::Height;
    engine::NetRef<RoomPlayer> roomHost;
    std::int32_t maxPlayer = 0;
    RoomAvailability roomAvailability = RoomAvailability::Empty;
    RoomStatus roomStatus = RoomStatus::Waiting;

    // Appends `player` with colour None (no test for a member already there)
    // and recomputes the availability.
    void AddPlayer(RoomPlayer* player);
    // Removes the first member that is `player`, if any, and recomputes the
    // availability either way. A member whose room player is gone matches null.
    void RemovePlayer(const RoomPlayer* player);

    // The first of Purple, Yellow, Blue, Red, None that no member holds; None
    // when every one is held.
    [[nodiscard]] RoomPlayerColor GetAvailableColor() const;
    // The members' colours other than None, in member order.
    [[nodiscard]] std::vector<RoomPlayerColor> GetUsedColors() const;

    // Gives `player` the colour `color`, or the first free colour when some
    // member (the requester included) already holds `color` or when `color`
    // is no colour at all. The member's game player (through its player
    // manager) gets the same colour. A non-member changes nothing.
    void SetPlayerColor(const RoomPlayer* player, RoomPlayerColor color);

    // Board generation with the shared generator, drawing from the current
    // world's random source: cells of a newWidth x newHeight board appended to
    // `grids`, then the portals.
    void CreateRandomRoom(std::int32_t newWidth, std::int32_t newHeight);
    void CreateRandomPortals(std::int32_t portalCount);

    [[nodiscard]] bool HasMember(const RoomPlayer* player) const;
    [[nodiscard]] bool HasColor(RoomPlayerColor color) const;

    // True when `roomName` is absent, empty or made only of Unicode white
    // space (invalid UTF-8 counts as content).
    [[nodiscard]] static bool IsBlankName(std::optional<std::string_view> name);

private:
    void UpdateAvailability();
    Players* FindMember(const RoomPlayer* player);
};

using RoomPtr = std::shared_ptr<Room>;

}  // namespace ballfall
