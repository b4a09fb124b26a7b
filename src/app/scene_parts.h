#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_layout.h"
#include "engine/math.h"
#include "engine/ui/components.h"
#include "engine/ui/element.h"

namespace ballfall {
class GridSystem;
}

// The building blocks of the client's pages, shared by the offline and the
// online screens so that both look and behave alike.
namespace ballfall::scene {

// The portrait page is 540 x 960 layout units: a header, the score line, the
// 10 x 14 board of 50-unit cells and a row of controls fit under one another.
inline constexpr float PageWidth = 540.0f;
inline constexpr float PageHeight = 960.0f;
inline constexpr float CellSize = 50.0f;
inline constexpr float HeaderY = 12.0f;
inline constexpr float ScoreLineY = 72.0f;
inline constexpr float BoardY = 118.0f;
inline constexpr float BoardWidth = CellSize * static_cast<float>(BoardLayout::Width);
inline constexpr float BoardHeight = CellSize * static_cast<float>(BoardLayout::Height);
inline constexpr float ControlsY = BoardY + BoardHeight + 18.0f;
inline constexpr float ControlHeight = 88.0f;
inline constexpr engine::ui::Color PageBackground{34, 38, 52, 255};
inline constexpr engine::ui::Color LightText{240, 242, 248, 255};
inline constexpr engine::ui::Color DarkText{40, 44, 56, 255};

[[nodiscard]] engine::ui::Sprite Named(std::string_view name);

// A top-anchored child at `position` (x from the centre, y from the top).
engine::ui::Element& AddBox(engine::ui::Element& parent, std::string name, engine::Vec2 position,
                            engine::Vec2 size);
engine::ui::Text& AddLabel(engine::ui::Element& parent, std::string name, std::string text,
                           engine::Vec2 position, engine::Vec2 size, float fontSize,
                           engine::ui::Color color);
engine::ui::Element& AddButton(engine::ui::Element& parent, std::string name,
                               const std::string& label, engine::Vec2 position, engine::Vec2 size,
                               engine::ui::Color tint, std::function<void()> onClick);
// A button in a player colour with the colour's symbol before its label,
// so that the colour is told by shape as well as by hue.
engine::ui::Element& AddColorButton(engine::ui::Element& parent, std::string name,
                                    const std::string& label, engine::Vec2 position,
                                    engine::Vec2 size, int colorIndex,
                                    std::function<void()> onClick);
// A page: a background filling the screen and a "column" child of 540 x 960
// layout units that holds the content (PageColumn).
engine::ui::Element& AddPage(engine::ui::Element& parent, std::string name, bool shown);
[[nodiscard]] engine::ui::Element& PageColumn(engine::ui::Element& page);

// Shows one page, then hides the other: the page shown is current before the
// other reacts to being hidden.
void SwitchPage(engine::ui::Element* from, engine::ui::Element* to);

[[nodiscard]] engine::ui::Template CellTemplate();
[[nodiscard]] engine::ui::Template BallTemplate(int colorValue);
[[nodiscard]] engine::ui::Template SelectorTemplate();
[[nodiscard]] std::vector<engine::ui::Sprite> BadgeSprites();

// The header's "To move:" line; returns the label that names the player.
engine::ui::Text& AddCurrentPlayerLine(engine::ui::Element& page);

// The score line under the header: a badge, a name and a score per player.
struct ScoreLine {
    std::vector<engine::ui::Image*> badges;
    std::vector<engine::ui::Text*> names;
    std::vector<engine::ui::Text*> scores;
    std::vector<engine::ui::Text*> ballsLeft;
};

// The turn cue under the controls: "Your turn" and the like, with a badge.
inline constexpr float TurnCueY = ControlsY + ControlHeight + 2.0f;
struct TurnCue {
    engine::ui::Text* text = nullptr;
    engine::ui::Image* badge = nullptr;
};
TurnCue AddTurnCue(engine::ui::Element& page);
ScoreLine AddScoreLine(engine::ui::Element& page, const std::vector<std::string>& names);

// The board view with its cell template, under the score line.
GridSystem& AddBoard(engine::ui::Element& page);

// Left / drop / right buttons under the board, and the arrow, space and
// down keys while the page shows.
void AddGameControls(engine::ui::Element& page, const std::function<void()>& left,
                     const std::function<void()>& drop, const std::function<void()>& right);

// How long the result popup ignores input after it opens.
inline constexpr double ResultInputDelaySeconds = 0.6;

// The result popup over the page, hidden: the winner line and a final score
// per player; the caller adds its buttons to `panel` below y = 250.
struct ResultPopup {
    engine::ui::Element* root = nullptr;
    engine::ui::Element* panel = nullptr;
    engine::ui::Text* winner = nullptr;
    ScoreLine finals;
};
ResultPopup AddResultPopup(engine::ui::Element& page, const std::vector<std::string>& names);

}  // namespace ballfall::scene
