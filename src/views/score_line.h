#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/player_color.h"
#include "engine/ui/components.h"

namespace ballfall {

inline constexpr const char* WinText = "YOU WIN";
inline constexpr const char* LoseText = "YOU LOSE";
inline constexpr const char* DrawText = "DRAW";

// Writes a player's badge (by colour value) and score into entry k of a score
// line; entries or sprites that the configuration does not have are skipped.
void ShowScore(std::size_t k, RoomPlayerColor color, std::int32_t score,
               const std::vector<engine::ui::Text*>& texts,
               const std::vector<engine::ui::Image*>& images,
               const std::vector<engine::ui::Sprite>& sprites);

// Plays the cue of a result text (WinText, LoseText, DrawText).
void PlayResultSound(const std::string& resultText);

// "1 ball left", "7 balls left", "No balls left".
[[nodiscard]] std::string BallsLeftText(std::int32_t count);

// The result for the player at index `self` of the final scores: a draw when
// there are several and every one is equal, else a win for the first of the highest scores. A
// `self` outside the list loses.
[[nodiscard]] const char* ResultText(const std::vector<std::int32_t>& finalScores,
                                     std::size_t self);

}  // namespace ballfall
