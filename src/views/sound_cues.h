#pragma once

#include <array>
#include <string_view>

// The names of the sound cues that the views ask for (engine::PlaySound);
// the program makes a sound for each.
namespace ballfall::cues {

inline constexpr std::string_view Drop = "drop";        // a ball leaves the waiting row
inline constexpr std::string_view Row = "row";          // a ball falls one row
inline constexpr std::string_view TurnAside = "turn";   // a rotate cell turns it aside
inline constexpr std::string_view Portal = "portal";    // a portal carries it away
inline constexpr std::string_view Refused = "refused";  // a drop over a used ball
inline constexpr std::string_view Win = "win";
inline constexpr std::string_view Lose = "lose";
inline constexpr std::string_view Draw = "draw";
inline constexpr std::array<std::string_view, 8> All = {Drop,    Row, TurnAside, Portal,
                                                        Refused, Win, Lose,      Draw};

}  // namespace ballfall::cues
