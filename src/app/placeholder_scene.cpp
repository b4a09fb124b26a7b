/*
 * Builds a fixed sample page out of UI elements, with sample text and scores written in place.
 * BuildPlaceholderScene makes a stretched page under the UI root and hands it to the helpers,
 * which append their parts as children. Vertical positions are hand-set offsets from the top of
 * the parent, so changing one part's height means moving the parts below it. The code keeps no
 * pointers once the build returns; the element tree holds the result.
 */
#include "app/placeholder_scene.h"

#include <string>

#include "app/art.h"
#include "engine/log.h"
#include "engine/ui/components.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"

namespace ballfall {

using engine::Vec2;
using engine::ui::Color;
using engine::ui::Element;
using engine::ui::Image;
using engine::ui::Sprite;
using engine::ui::Text;

namespace {

Sprite Named(std::string_view name) { return Sprite{std::string(name)}; }

// Anchor and pivot both sit at the top centre, so x is the offset of the label's middle from the
// parent's middle and y runs down from the parent's top edge.
Element& AddLabel(Element& parent, std::string name, std::string text, Vec2 position, Vec2 size,
                  float fontSize, Color color) {
    Element& element = parent.CreateChild(std::move(name));
    element.placement.anchor = {0.5f, 0.0f};
    element.placement.pivot = {0.5f, 0.0f};
    element.placement.position = position;
    element.placement.size = size;
    auto& label = element.AddComponent<Text>(std::move(text), fontSize);
    label.color = color;
    return element;
}

// The label serves as element name, visible text and logged text, so it is copied at each use and
// not moved.
Element& AddButton(Element& parent, std::string label, Vec2 position, Color tint,
                   bool interactable) {
    Element& element = parent.CreateChild(label);
    element.placement.anchor = {0.5f, 0.0f};
    element.placement.pivot = {0.5f, 0.0f};
    element.placement.position = position;
    element.placement.size = {300.0f, 64.0f};
    element.AddComponent<Image>(Named(art::Button), tint);
    // The handler captures its own copy of the label, because the parameter is gone by the time a
    // press arrives.
    auto& button = element.AddComponent<engine::ui::Button>(
        [label] { engine::Log::Info("Pressed {}", label); });
    button.interactable = interactable;
    auto& text = element.CreateChild("label").AddComponent<Text>(label, 26.0f);
    text.GetElement().placement.stretch = true;
    return element;
}

// A strip of the board: the selector row, the waiting row and four field rows
// showing every cell kind.
void AddBoardSample(Element& parent) {
    Element& board = parent.CreateChild("board");
    board.placement.anchor = {0.5f, 0.0f};
    board.placement.pivot = {0.5f, 0.0f};
    board.placement.position = {0.0f, 130.0f};
    // Ten columns across 520 units give 52 per cell, and six rows of 52 make the height 312.
    board.placement.size = {520.0f, 6 * 52.0f};
    auto& grid = board.AddComponent<engine::ui::GridLayout>();
    grid.columns = 10;
    grid.fitWidth = true;
    // The loops below use fixed bounds, so there must be six strings of ten characters. No test
    // looks for 'w' or '.': the waiting row is picked by its index, and both draw the default
    // cell.
    const char* rows[] = {"ssssssssss", "wwwwwwwwww", "..#..L...P",
                          ".R....#...", "P...B..L..", "..##....b."};
    for (int row = 0; row < 6; ++row) {
        for (int column = 0; column < 10; ++column) {
            const char kind = rows[row][column];
            Element& cell = board.CreateChild("cell");
            auto& image = cell.AddComponent<Image>(Named(art::CellDefault));
            // Disabling the image leaves the cell element in the grid, so the top row keeps its
            // ten slots and can still carry the selector.
            image.enabled = kind != 's';
            if (kind == '#') image.sprite = Named(art::CellObstacle);
            if (kind == 'P') image.sprite = Named(art::CellPortal);
            if (kind == 'L' || kind == 'R') {
                image.sprite = Named(kind == 'L' ? art::CellRotate0 : art::CellRotate1);
                Element& arrow = cell.CreateChild("arrow");
                arrow.placement.stretch = true;
                arrow.placement.rotation = kind == 'L' ? 90.0f : -90.0f;
                arrow.AddComponent<Image>(Named(art::RotateArrow));
            }
            const bool waiting = row == 1;
            const bool fallen = kind == 'B' || kind == 'b';
            if (waiting || fallen) {
                // A fallen ball takes colour 0 for 'B' and 2 for 'b'; waiting balls cycle through
                // the colours by column.
                const int colour = fallen ? (kind == 'B' ? 0 : 2) : column % art::PlayerColorCount;
                Element& ball = cell.CreateChild("ball");
                ball.placement.stretch = true;
                ball.AddComponent<Image>(Named(art::BallSprites[static_cast<std::size_t>(colour)]));
                Element& score = ball.CreateChild("score");
                score.placement.stretch = true;
                // Fallen balls show ten times their row: 'B' in row 4 reads 40 and 'b' in row 5
                // reads 50.
                auto& text =
                    score.AddComponent<Text>(fallen ? std::to_string(row * 10) : "0", 18.0f);
                text.color = art::LabelColorOn(colour);
            }
            if (row == 0 && column == 3) {
                Element& selector = cell.CreateChild("selector");
                selector.placement.stretch = true;
                selector.AddComponent<Image>(Named(art::Selector), art::PlayerColor(3));
            }
        }
    }
}

void AddScoreLine(Element& parent) {
    for (int colour = 0; colour < art::PlayerColorCount; ++colour) {
        // Entries are 130 apart: colours 0 to 3 land at -195, -65, 65 and 195, with scores 30, 70,
        // 110 and 150.
        const float x = -195.0f + 130.0f * static_cast<float>(colour);
        Element& badge = parent.CreateChild("badge");
        badge.placement.anchor = {0.5f, 0.0f};
        badge.placement.position = {x - 30.0f, 472.0f};
        badge.placement.size = {28.0f, 28.0f};
        badge.AddComponent<Image>(Named(art::BadgeSprites[static_cast<std::size_t>(colour)]));
        AddLabel(parent, "score", std::to_string(40 * colour + 30), {x + 12.0f, 458.0f},
                 {60.0f, 28.0f}, 22.0f, Color::White());
    }
}

}  // namespace

// The world is not used. A second call would add a second page beside the first, since nothing
// here removes an earlier one.
void BuildPlaceholderScene(engine::World& /*world*/, engine::ui::UiRoot& root) {
    Element& page = root.Root().CreateChild("placeholder_page");
    page.placement.stretch = true;
    AddLabel(page, "title", "ballfall", {0.0f, 30.0f}, {500.0f, 60.0f}, 48.0f, Color::White());
    AddLabel(page, "subtitle", "Current player: Red", {0.0f, 88.0f}, {500.0f, 32.0f}, 24.0f,
             art::PlayerColor(3));
    // The board spans 130 to 442 down the page, which leaves 16 units before the score labels at
    // 458.
    AddBoardSample(page);
    AddScoreLine(page);

    Element& panel = page.CreateChild("panel");
    panel.placement.anchor = {0.5f, 0.0f};
    panel.placement.pivot = {0.5f, 0.0f};
    panel.placement.position = {0.0f, 520.0f};
    panel.placement.size = {480.0f, 400.0f};
    panel.AddComponent<Image>(Named(art::Panel));
    AddLabel(panel, "heading", "The game screens are on their way", {0.0f, 20.0f}, {440.0f, 36.0f},
             24.0f, Color{40, 44, 56, 255});
    // Rows in the panel step by 80: a 64-high button and a gap of 16. The text field at 316 ends
    // at 372, inside the panel's 400.
    AddButton(panel, "Play vs computer", {0.0f, 76.0f}, Color::White(), true);
    AddButton(panel, "Play online", {0.0f, 156.0f}, art::PlayerColor(2), true);
    AddButton(panel, "Leader board", {0.0f, 236.0f}, Color::White(), false);
    Element& field = panel.CreateChild("room_name");
    field.placement.anchor = {0.5f, 0.0f};
    field.placement.pivot = {0.5f, 0.0f};
    field.placement.position = {0.0f, 316.0f};
    field.placement.size = {300.0f, 56.0f};
    field.AddComponent<engine::ui::TextInput>().placeholder = "Room name";
}

}  // namespace ballfall
