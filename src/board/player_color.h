#pragma once

#include <cstdint>
#include <string_view>

namespace ballfall {

// A player's colour. The playable values 0..3 index the ball templates, badge
// sprites, selector tints and colour buttons, so they must keep their values.
enum class RoomPlayerColor : std::int32_t { Purple = 0, Yellow = 1, Blue = 2, Red = 3, None = 4 };

inline constexpr std::int32_t RoomPlayerColorCount = 5;  // Purple..None

// The name shown for a colour: "Purple", "Yellow", "Blue", "Red" (or "None").
[[nodiscard]] constexpr std::string_view ColorName(RoomPlayerColor color) {
    switch (color) {
        case RoomPlayerColor::Purple:
            return "Purple";
        case RoomPlayerColor::Yellow:
            return "Yellow";
        case RoomPlayerColor::Blue:
            return "Blue";
        case RoomPlayerColor::Red:
            return "Red";
        case RoomPlayerColor::None:
            break;
    }
    return "None";
}

// True for the values that name a colour, None included.
[[nodiscard]] constexpr bool IsKnownColor(RoomPlayerColor color) {
    const auto value = static_cast<std::int32_t>(color);
    return value >= 0 && value < RoomPlayerColorCount;
}
// True for the four colours a player can play with (Purple..Red).
[[nodiscard]] constexpr bool IsPlayableColor(RoomPlayerColor color) {
    return IsKnownColor(color) && color != RoomPlayerColor::None;
}

}  // namespace ballfall
