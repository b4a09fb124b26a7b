/*
 * Assembles the pieces that pages are made of: boxes, labels, buttons, the board with its cells,
 * balls and selector, the score line and the result popup. Most pieces go through AddBox, which
 * fixes the top-centre placement that their coordinates assume. The template functions return
 * closures that build a new element tree per call and point the view component at its parts.
 * Functions that return structs hand out plain pointers into the element tree, which must not be
 * used after those elements are gone. Element names matter: PageColumn and the sideways game
 * layout find parts by name, so renaming one here silently drops it from that lookup.
 */
#include "app/scene_parts.h"

#include <utility>

#include "app/art.h"
#include "views/board_motion.h"
#include "views/grid.h"
#include "views/grid_system.h"
#include "views/offline_player_ball.h"
#include "views/offline_player_ball_selector.h"

namespace ballfall::scene {

using engine::Vec2;
using engine::ui::Button;
using engine::ui::Color;
using engine::ui::Element;
using engine::ui::Image;
using engine::ui::Key;
using engine::ui::KeyBinding;
using engine::ui::Sprite;
using engine::ui::Template;
using engine::ui::Text;

namespace {
constexpr float BallPadding = 4.0f;
// Readable down to a 360 x 640 screen (12.7 pixels there).
constexpr float BallLabelSize = 19.0f;
// How far the focus ring reaches beyond its ball.
constexpr float FocusOutset = 3.0f;
constexpr float SelectorSymbolSize = 14.0f;
// Applies to the selector alone; balls keep BoardMotion's own default duration.
constexpr double SelectorGlideSeconds = 0.12;
}  // namespace

// Copies the characters, so the sprite does not depend on the view's storage.
Sprite Named(std::string_view name) { return Sprite{std::string(name)}; }

// Position is the middle of the box's top edge, measured from the middle of the parent's top edge.
// A box 36 wide at x -150 therefore spans -168 to -132.
Element& AddBox(Element& parent, std::string name, Vec2 position, Vec2 size) {
    Element& element = parent.CreateChild(std::move(name));
    element.placement.anchor = {0.5f, 0.0f};
    element.placement.pivot = {0.5f, 0.0f};
    element.placement.position = position;
    element.placement.size = size;
    return element;
}

// Returns the Text and not its element, so callers can set the alignment or keep a pointer for
// later updates.
Text& AddLabel(Element& parent, std::string name, std::string text, Vec2 position, Vec2 size,
               float fontSize, Color color) {
    Element& element = AddBox(parent, std::move(name), position, size);
    auto& label = element.AddComponent<Text>(std::move(text), fontSize);
    label.color = color;
    return label;
}

// The caption is a stretched child, so it covers the whole button, and its colour is chosen from
// the tint to suit the background.
Element& AddButton(Element& parent, std::string name, const std::string& label, Vec2 position,
                   Vec2 size, Color tint, std::function<void()> onClick) {
    Element& element = AddBox(parent, std::move(name), position, size);
    element.AddComponent<Image>(Named(art::Button), tint);
    element.AddComponent<Button>(std::move(onClick));
    Element& text = element.CreateChild("label");
    text.placement.stretch = true;
    text.AddComponent<Text>(label, 26.0f).color = art::LabelColorOnTint(tint);
    return element;
}

// Adds a symbol to a plain button, so the colour can be told apart by shape too. The index is used
// unchecked and must be valid for the symbol sprites.
Element& AddColorButton(Element& parent, std::string name, const std::string& label, Vec2 position,
                        Vec2 size, int colorIndex, std::function<void()> onClick) {
    Element& button = AddButton(parent, std::move(name), label, position, size,
                                art::PlayerColor(colorIndex), std::move(onClick));
    // Symbol size and left margin follow the button's height: at 50 high the symbol is 18 square
    // and starts 11 from the left edge.
    const float side = size.y * 0.36f;
    Element& symbol = button.CreateChild("symbol");
    symbol.placement.anchor = {0.0f, 0.5f};
    symbol.placement.pivot = {0.0f, 0.5f};
    symbol.placement.position = {size.y * 0.22f, 0.0f};
    symbol.placement.size = {side, side};
    symbol.AddComponent<Image>(Named(art::SymbolSprites[static_cast<std::size_t>(colorIndex)]),
                               art::LabelColorOn(colorIndex));
    return button;
}

// Returns the outer page, which is the element to show or hide. Content belongs in the column,
// reached through PageColumn, because the layout pass scales the column while the page stays
// stretched over its parent.
Element& AddPage(Element& parent, std::string name, bool shown) {
    Element& page = parent.CreateChild(std::move(name));
    page.placement.stretch = true;
    page.AddComponent<Image>(Sprite{}, PageBackground);
    // The page's content, laid out for 540 x 960 and fitted to the screen.
    Element& column = page.CreateChild("column");
    column.placement.size = {PageWidth, PageHeight};
    page.SetShown(shown);
    return page;
}

// Falls back to the page itself when it has no column, so callers always get an element to add to.
Element& PageColumn(Element& page) {
    Element* column = page.Find("column");
    return column ? *column : page;
}

// Both pointers must be non-null and differ: given the same page twice, it would end up hidden.
// Showing the new page first means there is no step at which both are hidden.
void SwitchPage(Element* from, Element* to) {
    to->SetShown(true);
    from->SetShown(false);
}

Template CellTemplate() {
    return [](Element& parent) -> Element& {
        Element& cell = parent.CreateChild("cell");
        auto& background = cell.AddComponent<Image>(Named(art::CellDefault));
        Element& arrow = cell.CreateChild("arrow");
        arrow.placement.stretch = true;
        arrow.placement.padding = 6.0f;
        auto& arrowImage = arrow.AddComponent<Image>(Named(art::RotateArrow));
        // A new cell starts as a plain one; the Grid gets a pointer to this image through
        // rotateImage.
        arrowImage.enabled = false;
        auto& grid = cell.AddComponent<Grid>();
        // These pointers refer to components of the same cell, so they rely on AddComponent
        // leaving earlier components at their addresses.
        grid.gridImage = &background;
        grid.rotateImage = &arrowImage;
        grid.defaultSprite = Named(art::CellDefault);
        grid.obstacleSprite = Named(art::CellObstacle);
        grid.rotateSpriteList = {Named(art::CellRotate0), Named(art::CellRotate1)};
        grid.portalSprite = Named(art::CellPortal);
        return cell;
    };
}

Template BallTemplate(int colorValue) {
    // The colour is captured by value, so the template can be kept and called after this function
    // returns. It indexes the ball sprites unchecked.
    return [colorValue](Element& parent) -> Element& {
        Element& ball = parent.CreateChild("ball");
        ball.placement.stretch = true;
        ball.placement.padding = BallPadding;
        ball.drawAbove = true;  // above the cells it glides across
        ball.AddComponent<Image>(Named(art::BallSprites[static_cast<std::size_t>(colorValue)]));
        Element& focus = ball.CreateChild("focus");
        focus.placement.stretch = true;
        // Negative padding pushes the ring outwards. The ball is inset 4 from its cell and the
        // ring reaches 3 back, so it stays 1 unit inside the cell's edge.
        focus.placement.padding = -FocusOutset;
        focus.AddComponent<Image>(Named(art::BallFocus), art::FocusTint);
        focus.SetShown(false);
        Element& score = ball.CreateChild("score");
        score.placement.stretch = true;
        auto& text = score.AddComponent<Text>("0", BallLabelSize);
        text.color = art::LabelColorOn(colorValue);
        Element& used = ball.CreateChild("used");
        used.placement.stretch = true;
        used.placement.padding = 4.0f;
        used.AddComponent<Image>(Named(art::UsedCross), art::UsedCrossTint);
        used.SetShown(false);
        auto& view = ball.AddComponent<OfflinePlayerBall>();
        // The view gets the text component for the score but whole elements for the two marks,
        // which were hidden above and so start out unseen.
        view.scoreText = &text;
        view.usedMark = &used;
        view.focusMark = &focus;
        ball.AddComponent<BoardMotion>();  // a fall step's glide, at an even speed
        return ball;
    };
}

Template SelectorTemplate() {
    return [](Element& parent) -> Element& {
        Element& element = parent.CreateChild("selector");
        element.placement.stretch = true;
        element.placement.padding = 2.0f;
        // Depends on gathersAbove, which AddBoard sets on the board, just as the balls do.
        element.drawAbove = true;
        auto& image = element.AddComponent<Image>(Named(art::Selector));
        auto& selector = element.AddComponent<OfflinePlayerBallSelector>();
        selector.selectorImage = &image;
        selector.playerColors.assign(art::PlayerColors.begin(), art::PlayerColors.end());
        Element& symbol = element.CreateChild("symbol");
        symbol.placement.anchor = {0.5f, 0.4f};
        symbol.placement.size = {SelectorSymbolSize, SelectorSymbolSize};
        // Starts with the symbol of colour 0; the lists filled below hold the symbols for all
        // colours.
        selector.symbolImage = &symbol.AddComponent<Image>(Named(art::SymbolSprites[0]));
        // Sprites and label colours are pushed together so that one colour index fits both lists,
        // in the same order as playerColors.
        for (int color = 0; color < art::PlayerColorCount; ++color) {
            selector.symbolSprites.push_back(
                Named(art::SymbolSprites[static_cast<std::size_t>(color)]));
            selector.symbolColors.push_back(art::LabelColorOn(color));
        }
        auto& motion = element.AddComponent<BoardMotion>();
        motion.glideSeconds = SelectorGlideSeconds;
        motion.easeOut = true;
        return element;
    };
}

// Keeps the order of art::BadgeSprites, so a colour index picks the matching badge.
std::vector<Sprite> BadgeSprites() {
    std::vector<Sprite> sprites;
    for (std::string_view name : art::BadgeSprites) sprites.push_back(Named(name));
    return sprites;
}

// The two boxes meet in the middle of the line: the caption spans -55 to 95 and is right-aligned,
// the name spans 100 to 250 and is left-aligned. The returned text is empty until the caller fills
// it.
Text& AddCurrentPlayerLine(Element& page) {
    AddLabel(page, "to_move", "To move:", {20.0f, HeaderY}, {150.0f, 48.0f}, 26.0f, LightText)
        .align = engine::ui::TextAlign::Right;
    Text& current =
        AddLabel(page, "current_player", "", {175.0f, HeaderY}, {150.0f, 48.0f}, 30.0f, LightText);
    current.align = engine::ui::TextAlign::Left;
    return current;
}

// Index k means the same player in all four lists. Creation order matters as well, since the
// sideways layout puts the k-th element of a given name in row k.
ScoreLine AddScoreLine(Element& page, const std::vector<std::string>& names) {
    ScoreLine line;
    for (std::size_t k = 0; k < names.size(); ++k) {
        // There are two places, left and right of centre; a third name would land on top of the
        // second.
        const float x = k == 0 ? -135.0f : 135.0f;
        line.badges.push_back(&AddBox(page, "badge", {x - 95.0f, ScoreLineY + 4.0f}, {32.0f, 32.0f})
                                   .AddComponent<Image>());
        line.names.push_back(&AddLabel(page, "name", names[k], {x - 15.0f, ScoreLineY - 4.0f},
                                       {120.0f, 26.0f}, 22.0f, LightText));
        line.ballsLeft.push_back(&AddLabel(page, "balls_left", "", {x - 15.0f, ScoreLineY + 22.0f},
                                           {120.0f, 20.0f}, 16.0f, LightText));
        line.scores.push_back(&AddLabel(page, "score", "0", {x + 80.0f, ScoreLineY}, {80.0f, 40.0f},
                                        26.0f, LightText));
    }
    return line;
}

// Nothing shows at first: the badge image is disabled and the text is empty. The caller uses the
// returned pointers to fill in both.
TurnCue AddTurnCue(Element& page) {
    TurnCue cue;
    Element& badge = AddBox(page, "turn_cue_badge", {-110.0f, TurnCueY + 4.0f}, {26.0f, 26.0f});
    cue.badge = &badge.AddComponent<Image>();
    cue.badge->enabled = false;
    cue.text =
        &AddLabel(page, "turn_cue", "", {20.0f, TurnCueY}, {200.0f, 34.0f}, 24.0f, LightText);
    return cue;
}

// Creates no cells itself. It gives the GridSystem a parent with a grid layout and the template to
// build them from, and the separate cells element keeps that layout away from the board's other
// children.
GridSystem& AddBoard(Element& page) {
    Element& board = AddBox(page, "board", {0.0f, BoardY}, {BoardWidth, BoardHeight});
    board.gathersAbove = true;  // balls and the selector draw above every cell
    Element& cells = board.CreateChild("cells");
    cells.placement.stretch = true;
    auto& layout = cells.AddComponent<engine::ui::GridLayout>();
    layout.columns = BoardLayout::Width;
    layout.cellSize = {CellSize, CellSize};
    auto& gridSystem = board.AddComponent<GridSystem>();
    gridSystem.gridParent = &cells;
    gridSystem.gridTemplate = CellTemplate();
    return gridSystem;
}

// Each callback is copied into its button and its key bindings, so state captured by value is not
// shared between them. Space and Down both drop.
void AddGameControls(Element& page, const std::function<void()>& left,
                     const std::function<void()>& drop, const std::function<void()>& right) {
    // On a page 540 wide a third is about 166.7. Buttons are 12 narrower than that, which leaves
    // gaps of 12 between them.
    const float third = (PageWidth - 40.0f) / 3.0f;
    AddButton(page, "left", "Left", {-third, ControlsY}, {third - 12.0f, ControlHeight},
              Color::White(), left);
    AddButton(page, "drop", "Drop", {0.0f, ControlsY}, {third - 12.0f, ControlHeight},
              art::PlayerColor(2), drop);
    AddButton(page, "right", "Right", {third, ControlsY}, {third - 12.0f, ControlHeight},
              Color::White(), right);
    page.AddComponent<KeyBinding>(Key::Left, left);
    page.AddComponent<KeyBinding>(Key::Right, right);
    page.AddComponent<KeyBinding>(Key::Space, drop);
    page.AddComponent<KeyBinding>(Key::Down, drop);
}

// Builds the popup hidden, with an empty winner line and badges without sprites. The caller fills
// these through the returned pointers and shows the popup through root.
ResultPopup AddResultPopup(Element& page, const std::vector<std::string>& names) {
    ResultPopup result;
    Element& popup = page.CreateChild("result_popup");
    popup.placement.stretch = true;
    popup.AddComponent<Image>(Named(art::PopupBackdrop)).blocksInput = true;
    // A drop pressed twice in quick succession must not dismiss the result unseen.
    popup.AddComponent<engine::ui::InputDelay>(ResultInputDelaySeconds);
    popup.SetShown(false);
    Element& panel = AddBox(popup, "panel", {0.0f, 250.0f}, {440.0f, 420.0f});
    panel.AddComponent<Image>(Named(art::Panel));
    result.root = &popup;
    result.panel = &panel;
    result.winner = &AddLabel(panel, "winner", "", {0.0f, 30.0f}, {400.0f, 60.0f}, 48.0f, DarkText);
    for (std::size_t k = 0; k < names.size(); ++k) {
        // Rows are 60 apart, at 120, 180 and so on. The badge's extra 6 centres its 36 units in
        // the 48-high row. Up to five rows fit in the panel's 420, provided nothing else is placed
        // below them.
        const float y = 120.0f + 60.0f * static_cast<float>(k);
        result.finals.badges.push_back(
            &AddBox(panel, "final_badge", {-150.0f, y + 6.0f}, {36.0f, 36.0f})
                 .AddComponent<Image>());
        Text& name =
            AddLabel(panel, "final_name", names[k], {-40.0f, y}, {160.0f, 48.0f}, 26.0f, DarkText);
        name.align = engine::ui::TextAlign::Left;
        result.finals.names.push_back(&name);
        result.finals.scores.push_back(
            &AddLabel(panel, "final_score", "0", {130.0f, y}, {100.0f, 48.0f}, 30.0f, DarkText));
    }
    return result;
}

}  // namespace ballfall::scene
