#pragma once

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

// The level named `name` (as LevelName writes it, any letter case), or nullopt.
[[nodiscard]] constexpr std::optional<ComputerLevel> ParseLevel(std::string_view name) {
    for (ComputerLevel level : ComputerLevels) {
        const std::string_view known = LevelName(level);
        if (known.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < known.size(); ++i) {
            const char a = known[i];
            char b = name[i];
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
            const char la = (a >= 'A' && a <= 'Z') ? static_cast<char>(a - 'A' + 'a') : a;
            if (la != b) same = false;
        }
        if (same) return level;
    }
    return std::nullopt;
}

}  // namespace ballfall
