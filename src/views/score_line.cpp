/*
 * Fills score line entries and turns final scores into a result text, its sound and the count of
 * balls left. The functions keep no state; the result texts themselves select the sound.
 */
#include "views/score_line.h"

#include <algorithm>
#include <string>

#include "engine/sound.h"
#include "views/sound_cues.h"

namespace ballfall {

void ShowScore(std::size_t k, RoomPlayerColor color, std::int32_t score,
               const std::vector<engine::ui::Text*>& texts,
               const std::vector<engine::ui::Image*>& images,
               const std::vector<engine::ui::Sprite>& sprites) {
    const auto colorIndex = static_cast<std::size_t>(color);
    if (k < images.size() && images[k] && colorIndex < sprites.size())
        images[k]->sprite = sprites[colorIndex];
    if (k < texts.size() && texts[k]) texts[k]->text = std::to_string(score);
}

// An empty list returns first, because front() and the winner lookup below need at least one
// score.
const char* ResultText(const std::vector<std::int32_t>& finalScores, std::size_t self) {
    if (finalScores.empty()) return LoseText;
    // One player left (the other has gone) is a win, never a draw.
    const bool draw = finalScores.size() > 1 &&
                      std::all_of(finalScores.begin(), finalScores.end(),
                                  [&](std::int32_t score) { return score == finalScores.front(); });
    if (draw) return DrawText;
    // max_element returns the first of equal maxima: for {3, 7, 7} index 1 wins and index 2 loses.
    const auto winner = std::max_element(finalScores.begin(), finalScores.end());
    return static_cast<std::size_t>(winner - finalScores.begin()) == self ? WinText : LoseText;
}

void PlayResultSound(const std::string& resultText) {
    // Compares the characters, not the pointers, so an equal text from elsewhere also plays.
    if (resultText == WinText) engine::PlaySound(cues::Win);
    if (resultText == LoseText) engine::PlaySound(cues::Lose);
    if (resultText == DrawText) engine::PlaySound(cues::Draw);
}

std::string BallsLeftText(std::int32_t count) {
    // A negative count reads the same as zero.
    if (count <= 0) return "No balls left";
    return std::to_string(count) + (count == 1 ? " ball left" : " balls left");
}

}  // namespace ballfall
