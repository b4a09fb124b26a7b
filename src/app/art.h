#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/ui/sprite_atlas.h"
#include "engine/ui/types.h"

// The game's pictures, drawn by the program at start. Scene code names
// sprites through these constants.
namespace ballfall::art {

inline constexpr std::string_view BallPurple = "ball_purple";
inline constexpr std::string_view BallYellow = "ball_yellow";
inline constexpr std::string_view BallBlue = "ball_blue";
inline constexpr std::string_view BallRed = "ball_red";
inline constexpr std::string_view BadgePurple = "badge_purple";
inline constexpr std::string_view BadgeYellow = "badge_yellow";
inline constexpr std::string_view BadgeBlue = "badge_blue";
inline constexpr std::string_view BadgeRed = "badge_red";
// White, to be tinted with the colour of the player to move.
inline constexpr std::string_view Selector = "selector";
inline constexpr std::string_view CellDefault = "cell_default";
inline constexpr std::string_view CellObstacle = "cell_obstacle";
inline constexpr std::string_view CellRotate0 = "cell_rotate_0";
inline constexpr std::string_view CellRotate1 = "cell_rotate_1";
// The two looks of a rotate cell: one hue, two textures (stripes, dots), so
// that no colour seems to mean anything.
// Points up at 0 degrees; +90 turns it to the left, -90 to the right.
inline constexpr std::string_view RotateArrow = "rotate_arrow";
inline constexpr std::string_view CellPortal = "cell_portal";
// White symbols of the four colours (a diamond, a ring, a square, a
// triangle), for players who tell the colours apart by shape: tint them.
inline constexpr std::string_view SymbolPurple = "symbol_purple";
inline constexpr std::string_view SymbolYellow = "symbol_yellow";
inline constexpr std::string_view SymbolBlue = "symbol_blue";
inline constexpr std::string_view SymbolRed = "symbol_red";
// A cross over a waiting ball that can no longer fall, and the ring round the
// waiting ball under the selector; both white, to be tinted.
inline constexpr std::string_view UsedCross = "used_cross";
inline constexpr std::string_view BallFocus = "ball_focus";
// White with a grey rim, nine-sliced: tint it for coloured buttons.
inline constexpr std::string_view Button = "button";
inline constexpr std::string_view Panel = "panel";
// Semi-transparent black, stretched behind a popup.
inline constexpr std::string_view PopupBackdrop = "popup_backdrop";

inline constexpr std::array<std::string_view, 24> AllSprites = {
    BallPurple,  BallYellow,  BallBlue,   BallRed,      BadgePurple,  BadgeYellow,
    BadgeBlue,   BadgeRed,    Selector,   CellDefault,  CellObstacle, CellRotate0,
    CellRotate1, RotateArrow, CellPortal, SymbolPurple, SymbolYellow, SymbolBlue,
    SymbolRed,   UsedCross,   BallFocus,  Button,       Panel,        PopupBackdrop};

// The four player colours, indexed by the colour value (Purple 0, Yellow 1,
// Blue 2, Red 3). Chosen to stay apart for players with any of the three
// common colour-vision deficiencies: a dark violet, a light yellow, a light
// sky blue and a deep red differ in lightness where they come close in hue.
inline constexpr int PlayerColorCount = 4;
inline constexpr std::array<engine::ui::Color, PlayerColorCount> PlayerColors = {{
    {122, 31, 214, 255},  // Purple
    {242, 212, 61, 255},  // Yellow
    {90, 180, 240, 255},  // Blue
    {198, 45, 35, 255},   // Red
}};
inline constexpr std::array<std::string_view, PlayerColorCount> SymbolSprites = {
    SymbolPurple, SymbolYellow, SymbolBlue, SymbolRed};
inline constexpr std::array<std::string_view, PlayerColorCount> BallSprites = {
    BallPurple, BallYellow, BallBlue, BallRed};
inline constexpr std::array<std::string_view, PlayerColorCount> BadgeSprites = {
    BadgePurple, BadgeYellow, BadgeBlue, BadgeRed};

// The player colour of a colour value; grey for a value that names none.
[[nodiscard]] engine::ui::Color PlayerColor(int colorIndex);
// A text colour that reads well on a ball or button of that player colour.
[[nodiscard]] engine::ui::Color LabelColorOn(int colorIndex);
// The two text colours of the game, and the one of them that reads better on
// a background (button tints, balls).
inline constexpr engine::ui::Color LightLabel{255, 255, 255, 255};
inline constexpr engine::ui::Color DarkLabel{28, 30, 38, 255};
[[nodiscard]] engine::ui::Color LabelColorOnTint(engine::ui::Color background);
// Where the ball's own colour shows (outside its symbol and highlight), as a
// fraction of the sprite: for checks of how balls read.
inline constexpr engine::Vec2 BallBodyPoint{0.5f, 0.86f};
inline constexpr engine::Vec2 BadgeBodyPoint{0.5f, 0.16f};
// The tints of the marks on waiting balls.
inline constexpr engine::ui::Color UsedCrossTint{28, 30, 38, 235};
inline constexpr engine::ui::Color FocusTint{255, 255, 255, 255};

// Draws every sprite above into the atlas.
void RegisterArt(engine::ui::SpriteAtlas& atlas);

}  // namespace ballfall::art
