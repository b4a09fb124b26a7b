/*
 * Lays out the rules page as five topics at fixed steps down the page, each with a heading and
 * text lines on the right and a small picture on the left. AddTopic places the text and AddExample
 * the sprites; both take their height from the same start and step, which keeps words and picture
 * level. Nothing here is live: the examples are still images, and the one action is going back
 * home.
 */
#include "app/how_to_play.h"

#include <string>
#include <vector>

#include "app/art.h"
#include "app/client_scene.h"
#include "app/scene_parts.h"
#include "engine/ui/components.h"

namespace ballfall {

using engine::Vec2;
using engine::ui::Color;
using engine::ui::Element;
using engine::ui::Image;
using engine::ui::Text;
using namespace scene;

namespace {

constexpr float ExampleCell = 40.0f;
constexpr float FirstTopicY = 96.0f;
constexpr float TopicStep = 142.0f;
constexpr float TextX = 50.0f;

// One picture of the example: a sprite at a cell of a small grid whose
// top-left is at `origin` (x from the page centre), optionally turned.
struct Piece {
    // Rows and columns may be fractions, which lets a piece sit between two cells: column 0.5 is
    // half a cell, 20 units, further right.
    std::string_view sprite;
    float row;
    float column;
    float rotation = 0.0f;
    Color tint = Color::White();
};

// A box's x is its centre, hence the added half cell; its y is its top. With origin x -250, column
// 1 gives -250 + 40 + 20 = -190. Pieces are created in list order, so a cross or an arrow is
// listed after the ball or cell it marks.
void AddExample(Element& page, Vec2 origin, const std::vector<Piece>& pieces) {
    for (const Piece& piece : pieces) {
        Element& cell = AddBox(page, "example",
                               {origin.x + piece.column * ExampleCell + ExampleCell * 0.5f,
                                origin.y + piece.row * ExampleCell},
                               {ExampleCell, ExampleCell});
        cell.AddComponent<Image>(Named(piece.sprite), piece.tint);
        cell.placement.rotation = piece.rotation;
    }
}

void AddTopic(Element& page, int index, const std::string& title,
              const std::vector<std::string>& lines) {
    // Topics 0 to 4 start at 96, 238, 380, 522 and 664. Three text lines end 111 units below the
    // start, inside the step of 142; a fifth line would run into the next topic.
    const float y = FirstTopicY + TopicStep * static_cast<float>(index);
    Text& heading =
        AddLabel(page, "topic", title, {TextX + 30.0f, y}, {350.0f, 34.0f}, 25.0f, LightText);
    heading.align = engine::ui::TextAlign::Left;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        Text& line = AddLabel(page, "line", lines[k],
                              {TextX + 30.0f, y + 36.0f + 25.0f * static_cast<float>(k)},
                              {350.0f, 25.0f}, 17.0f, LightText);
        line.align = engine::ui::TextAlign::Left;
    }
}

}  // namespace

void BuildHowToPlayPage(Element& page, ClientScene& scene) {
    AddLabel(page, "title", "How to play", {0.0f, 24.0f}, {500.0f, 56.0f}, 40.0f, LightText);
    const float left = -250.0f;
    // Must stay the same formula as in AddTopic, or the pictures drift away from their text.
    auto topicY = [](int index) { return FirstTopicY + TopicStep * static_cast<float>(index); };

    AddTopic(page, 0, "Drop your balls",
             {"Move the selector with Left, Right,", "then Drop: the ball falls row by row,",
              "10 points for every row it falls."});
    AddExample(page, {left, topicY(0)},
               {{art::Selector, 0, 1, 0.0f, art::PlayerColor(2)},
                {art::BallSprites[2], 1, 1},
                {art::CellDefault, 2, 1}});

    AddTopic(page, 1, "Obstacles and balls stop it",
             {"A ball rests on an obstacle, a ball", "or the bottom. A crossed ball",
              "cannot fall any more."});
    AddExample(page, {left, topicY(1)},
               {{art::BallSprites[0], 0, 0.5f},
                {art::CellObstacle, 1, 0.5f},
                {art::BallSprites[2], 2, 1.5f},
                {art::UsedCross, 2, 1.5f, 0.0f, art::UsedCrossTint}});

    AddTopic(page, 2, "Rotate cells turn it aside",
             {"The arrow shows the side; after each", "use the cell flips to the other side."});
    // The arrow sprite points up unturned, so -90 shows it pointing right and 90 pointing left.
    AddExample(page, {left, topicY(2)},
               {{art::CellRotate0, 0, 0},
                {art::RotateArrow, 0, 0, -90.0f},
                {art::CellRotate1, 0, 1.5f},
                {art::RotateArrow, 0, 1.5f, 90.0f},
                {art::BallSprites[1], 1, 0.75f}});

    AddTopic(page, 3, "Portals carry it away",
             {"A ball in a portal comes out of", "another; then that portal is gone."});
    AddExample(
        page, {left, topicY(3)},
        {{art::CellPortal, 0, 0}, {art::CellPortal, 1, 1.5f}, {art::BallSprites[3], 0.9f, 1.5f}});

    AddTopic(page, 4, "The end",
             {"When nobody has a ball left to drop,", "the higher score wins; equal: a draw."});
    AddExample(page, {left, topicY(4)},
               {{art::BadgeSprites[2], 0, 0.5f}, {art::BadgeSprites[1], 1, 0.5f}});

    auto back = [&scene] { SwitchPage(scene.howToPlayPage, scene.homePage); };
    // The last topic's text ends at 750. Another topic would start at 806 and its lines would run
    // over this button at 836.
    AddButton(page, "back", "Back", {0.0f, 836.0f}, {200.0f, 64.0f}, Color::White(), back);
    page.AddComponent<engine::ui::KeyBinding>(engine::ui::Key::Escape, back);
}

}  // namespace ballfall
