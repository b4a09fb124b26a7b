#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ballfall {

// How strongly the computer opponent plays. Easy picks a random ball it can
// still drop; Normal the drop that scores most now; Hard searches both
// players' coming drops.
enum class ComputerLevel : std::int32_t { Easy = 0, Normal = 1, Hard = 2 };

inline constexpr ComputerLevel ComputerLevels[] = {ComputerLevel::Easy, ComputerLevel::Normal,
                                                   ComputerLevel::Hard};

// "Easy", "Normal", "Hard".
[[nodiscard]] constexpr std::string_view LevelName(ComputerLevel level) {
    switch (level) {
        case ComputerLevel::Easy:
            return "Easy";
        case ComputerLevel::Normal:
            return "Normal";
        case ComputerLevel::Hard:
            return "Hard";
    }
    return "Easy";
}

namespace detail {
[[nodiscard]] constexpr char LowerCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] constexpr bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerCase(a[i]) != LowerCase(b[i])) return false;
    }
    return true;
}
}  // namespace detail

// The level named `name` (as LevelName writes it, any letter case), or nullopt.
[[nodiscard]] constexpr std::optional<ComputerLevel> ParseLevel(std::string_view name) {
    for (ComputerLevel level : ComputerLevels) {
        if (detail::SameIgnoringCase(LevelName(level), name)) return level;
    }
    return std::nullopt;
}

static_assert(ParseLevel("hard") == ComputerLevel::Hard);
static_assert(!ParseLevel("Expert"));

}  // namespace ballfall
