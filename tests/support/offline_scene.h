/*
 * Builds a small tree of UI elements and wires its components to each other by plain pointers. The
 * Template functions return builders that add one cell, ball or selector under a given parent;
 * BuildOfflineScene hands them to the views and the manager and gives back an OfflineScene with
 * pointers to the parts a test needs. OfflineWorld supplies the world, the clock and the UI root,
 * and its Step moves time and world together.
 */
#pragma once

// The smallest offline screen that the views and the match flow need, built
// the way the client scene builds its own: a page with the board view, the
// page component, the manager, ball and selector templates, a score line and
// a result popup. Sprite names are plain texts here.

#include <array>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/ui/components.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"
#include "offline/offline_game_manager.h"
#include "offline/offline_game_page.h"
#include "views/grid.h"
#include "views/grid_system.h"
#include "views/offline_player_ball.h"
#include "views/offline_player_ball_selector.h"

namespace ballfall::test {

using engine::ui::Color;
using engine::ui::Element;
using engine::ui::Image;
using engine::ui::Sprite;
using engine::ui::Template;
using engine::ui::Text;

// The sprite names all differ, so a test can tell from an image's sprite which kind of cell is
// shown.
inline const Sprite DefaultSprite{"cell_default"};
inline const Sprite ObstacleSprite{"cell_obstacle"};
inline const Sprite PortalSprite{"cell_portal"};
inline const std::vector<Sprite> RotateSprites{{"cell_rotate_0"}, {"cell_rotate_1"}};
// The tints differ in their first component alone, which is the colour value plus one: {3, 0, 0,
// 255} belongs to colour 2.
inline const std::array<Color, 4> Tints{
    {{1, 0, 0, 255}, {2, 0, 0, 255}, {3, 0, 0, 255}, {4, 0, 0, 255}}};
// Indexed by colour value, so the order matters: colour 2 gets "badge_blue".
inline const std::vector<Sprite> Badges{
    {"badge_purple"}, {"badge_yellow"}, {"badge_blue"}, {"badge_red"}};

// The background starts as "unset", a name none of the sprites above has, so a cell whose sprite
// was never chosen can be told from a default one. Both images are made before the Grid is wired,
// because it takes their addresses.
inline Template CellTemplate() {
    return [](Element& parent) -> Element& {
        Element& cell = parent.CreateChild("cell");
        auto& background = cell.AddComponent<Image>(Sprite{"unset"});
        Element& arrow = cell.CreateChild("arrow");
        auto& arrowImage = arrow.AddComponent<Image>(Sprite{"rotate_arrow"});
        auto& grid = cell.AddComponent<Grid>();
        grid.gridImage = &background;
        grid.rotateImage = &arrowImage;
        grid.defaultSprite = DefaultSprite;
        grid.obstacleSprite = ObstacleSprite;
        grid.portalSprite = PortalSprite;
        grid.rotateSpriteList = RotateSprites;
        return cell;
    };
}

// A board view on its own element, its cells under a child container.
inline GridSystem& AddBoardView(Element& parent, const std::string& name) {
    Element& board = parent.CreateChild(name);
    Element& cells = board.CreateChild("cells");
    // The layout is fixed at 10 columns, whatever the width of the board a test loads.
    cells.AddComponent<engine::ui::GridLayout>().columns = 10;
    auto& view = board.AddComponent<GridSystem>();
    view.gridParent = &cells;
    view.gridTemplate = CellTemplate();
    return view;
}

// `colorValue` must be 0 to 3, since it indexes Badges without a bounds check. The builder
// captures it by value because it runs after this function has returned.
inline Template BallTemplate(int colorValue) {
    return [colorValue](Element& parent) -> Element& {
        Element& ball = parent.CreateChild("ball" + std::to_string(colorValue));
        ball.AddComponent<Image>(Badges[static_cast<std::size_t>(colorValue)]);
        Element& label = ball.CreateChild("score");
        auto& text = label.AddComponent<Text>("0");
        ball.AddComponent<OfflinePlayerBall>().scoreText = &text;
        return ball;
    };
}

inline Template SelectorTemplate() {
    return [](Element& parent) -> Element& {
        Element& element = parent.CreateChild("selector");
        auto& image = element.AddComponent<Image>(Sprite{"selector"});
        auto& selector = element.AddComponent<OfflinePlayerBallSelector>();
        selector.selectorImage = &image;
        // Copies the tints in order, so that an index into playerColors is a colour value, as it
        // is for Badges.
        selector.playerColors.assign(Tints.begin(), Tints.end());
        return element;
    };
}

// Plain pointers into the built tree, which own nothing: they are good for as long as the elements
// under the parent live. They are null until BuildOfflineScene fills them.
struct OfflineScene {
    Element* page = nullptr;
    GridSystem* gridSystem = nullptr;
    OfflineGamePage* gamePage = nullptr;
    OfflineGameManager* manager = nullptr;
    Element* popup = nullptr;
};

inline OfflineScene BuildOfflineScene(Element& parent) {
    OfflineScene scene;
    // The builder captures `scene` by reference and fills it while Instantiate runs it, so the
    // pointers are set by the time `scene` is returned.
    engine::ui::Instantiate(
        [&](Element& root) -> Element& {
            Element& page = root.CreateChild("offline_page");
            scene.page = &page;
            scene.gridSystem = &AddBoardView(page, "board");
            auto& gamePage = page.AddComponent<OfflineGamePage>();
            gamePage.currentPlayerText = &page.CreateChild("current").AddComponent<Text>();
            gamePage.playerColorSprite = Badges;
            Element& popup = page.CreateChild("popup");
            // The result popup starts hidden, so a test can see it being shown when a game ends.
            popup.SetShown(false);
            gamePage.finishGamePopup.finishGamePopup = &popup;
            gamePage.finishGamePopup.winnerText = &popup.CreateChild("winner").AddComponent<Text>();
            // Two players: index k means the same player in all four lists, the score and badge on
            // the page and the final score and badge in the popup.
            for (int k = 0; k < 2; ++k) {
                gamePage.playerScoresText.push_back(
                    &page.CreateChild("score").AddComponent<Text>());
                gamePage.playerScoresImage.push_back(
                    &page.CreateChild("badge").AddComponent<Image>());
                gamePage.finishGamePopup.playerScoresText.push_back(
                    &popup.CreateChild("final").AddComponent<Text>());
                gamePage.finishGamePopup.playerScoresImage.push_back(
                    &popup.CreateChild("final_badge").AddComponent<Image>());
            }
            scene.gamePage = &gamePage;
            auto& manager = page.AddComponent<OfflineGameManager>();
            manager.gridSystem = scene.gridSystem;
            manager.offlineGamePage = &gamePage;
            manager.selectorTemplate = SelectorTemplate();
            // Pushed in the order 0 to 3, so a template's index in the list is the colour value of
            // the ball it builds.
            for (int color = 0; color < 4; ++color)
                manager.offlinePlayerBallTemplates.push_back(BallTemplate(color));
            scene.manager = &manager;
            scene.popup = &popup;
            return page;
        },
        parent);
    return scene;
}

// A client world with no display on a manual clock.
class OfflineWorld {
public:
    // The order of these members matters: the world is given the clock's address, the scope needs
    // the world, and the UI root is a service placed in it. Destruction runs backwards, so the
    // scope ends before its world and the world goes before its clock.
    engine::ManualClock clock;
    engine::World world{engine::World::Settings{.clock = &clock, .recordLog = true}};
    engine::World::Scope scope{world};
    engine::ui::UiRoot& ui = world.EmplaceService<engine::ui::UiRoot>(world);

    // The clock moves first, so the world's step already sees the new time. With the default of
    // 0.01 s, 100 calls make one second.
    void Step(double seconds = 0.01) {
        clock.Advance(seconds);
        world.Step();
    }
};

}  // namespace ballfall::test
