#include "app/client_scene.h"

#include <array>
#include <functional>
#include <string>
#include <utility>

#include "ads/ad_manager.h"
#include "app/art.h"
#include "engine/ui/components.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"
#include "offline/offline_game_manager.h"
#include "offline/offline_game_page.h"
#include "offline/offline_player_ball.h"
#include "offline/offline_player_ball_selector.h"
#include "screens/grid.h"
#include "screens/grid_system.h"
#include "screens/home_page.h"
#include "screens/page_accessor.h"

namespace ballfall {

using engine::Vec2;
using engine::ui::Button;
using engine::ui::Color;
using engine::ui::Element;
using engine::ui::Image;
using engine::ui::Instantiate;
using engine::ui::Key;
using engine::ui::KeyBinding;
using engine::ui::Sprite;
using engine::ui::Template;
using engine::ui::Text;

namespace {

// The portrait page is 540 x 960 layout units: a header, the score line, the
// 10 x 14 board of 50-unit cells and a row of controls fit under one another.
constexpr float PageWidth = 540.0f;
constexpr float CellSize = 50.0f;
constexpr float HeaderY = 12.0f;
constexpr float ScoreLineY = 72.0f;
constexpr float BoardY = 118.0f;
constexpr float BoardWidth = CellSize * static_cast<float>(OfflineGameManager::BoardWidth);
constexpr float BoardHeight = CellSize * static_cast<float>(OfflineGameManager::BoardHeight);
constexpr float ControlsY = BoardY + BoardHeight + 18.0f;
constexpr float ControlHeight = 88.0f;
constexpr float BallPadding = 4.0f;
constexpr Color PageBackground{34, 38, 52, 255};
constexpr Color LightText{240, 242, 248, 255};
constexpr Color DarkText{40, 44, 56, 255};

Sprite Named(std::string_view name) { return Sprite{std::string(name)}; }

// A top-anchored child at `position` (x from the centre, y from the top).
Element& AddBox(Element& parent, std::string name, Vec2 position, Vec2 size) {
    Element& element = parent.CreateChild(std::move(name));
    element.placement.anchor = {0.5f, 0.0f};
    element.placement.pivot = {0.5f, 0.0f};
    element.placement.position = position;
    element.placement.size = size;
    return element;
}

Text& AddLabel(Element& parent, std::string name, std::string text, Vec2 position, Vec2 size,
               float fontSize, Color color) {
    Element& element = AddBox(parent, std::move(name), position, size);
    auto& label = element.AddComponent<Text>(std::move(text), fontSize);
    label.color = color;
    return label;
}

Element& AddButton(Element& parent, std::string name, const std::string& label, Vec2 position,
                   Vec2 size, Color tint, std::function<void()> onClick) {
    Element& element = AddBox(parent, std::move(name), position, size);
    element.AddComponent<Image>(Named(art::Button), tint);
    element.AddComponent<Button>(std::move(onClick));
    Element& text = element.CreateChild("label");
    text.placement.stretch = true;
    text.AddComponent<Text>(label, 26.0f).color = DarkText;
    return element;
}

Element& AddPage(Element& parent, std::string name, bool shown) {
    Element& page = parent.CreateChild(std::move(name));
    page.placement.stretch = true;
    page.AddComponent<Image>(Sprite{}, PageBackground);
    page.SetShown(shown);
    return page;
}

// Shows one page, then hides the other: the page shown is current before the
// other reacts to being hidden.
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
        arrowImage.enabled = false;
        auto& grid = cell.AddComponent<Grid>();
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
    return [colorValue](Element& parent) -> Element& {
        Element& ball = parent.CreateChild("ball");
        ball.placement.stretch = true;
        ball.placement.padding = BallPadding;
        ball.AddComponent<Image>(Named(art::BallSprites[static_cast<std::size_t>(colorValue)]));
        Element& score = ball.CreateChild("score");
        score.placement.stretch = true;
        auto& text = score.AddComponent<Text>("0", 17.0f);
        text.color = art::LabelColorOn(colorValue);
        ball.AddComponent<OfflinePlayerBall>().scoreText = &text;
        return ball;
    };
}

Template SelectorTemplate() {
    return [](Element& parent) -> Element& {
        Element& element = parent.CreateChild("selector");
        element.placement.stretch = true;
        element.placement.padding = 2.0f;
        auto& image = element.AddComponent<Image>(Named(art::Selector));
        auto& selector = element.AddComponent<OfflinePlayerBallSelector>();
        selector.selectorImage = &image;
        selector.playerColors.assign(art::PlayerColors.begin(), art::PlayerColors.end());
        return element;
    };
}

std::vector<Sprite> BadgeSprites() {
    std::vector<Sprite> sprites;
    for (std::string_view name : art::BadgeSprites) sprites.push_back(Named(name));
    return sprites;
}

void BuildHomePage(Element& page, ClientScene& scene) {
    auto& home = page.AddComponent<HomePage>();
    AddLabel(page, "title", "ballfall", {0.0f, 150.0f}, {500.0f, 80.0f}, 64.0f, LightText);
    AddLabel(page, "subtitle", "Drop balls, score points", {0.0f, 236.0f}, {500.0f, 36.0f}, 26.0f,
             LightText);
    AddButton(page, "play_vs_computer", "Play vs computer", {0.0f, 420.0f}, {340.0f, 76.0f},
              Color::White(), [&scene] { SwitchPage(scene.homePage, scene.colorPage); });
    AddButton(page, "leader_board", "Leader board", {0.0f, 520.0f}, {340.0f, 76.0f}, Color::White(),
              [&home] { home.OpenLeaderboard(); });
}

void BuildColorPage(Element& page, ClientScene& scene) {
    AddLabel(page, "heading", "Choose your colour", {0.0f, 180.0f}, {500.0f, 48.0f}, 34.0f,
             LightText);
    constexpr std::array<const char*, art::PlayerColorCount> Names = {"Purple", "Yellow", "Blue",
                                                                      "Red"};
    for (int color = 0; color < art::PlayerColorCount; ++color) {
        const std::string name = Names[static_cast<std::size_t>(color)];
        AddButton(page, "color_" + name, name, {0.0f, 280.0f + 100.0f * static_cast<float>(color)},
                  {300.0f, 76.0f}, art::PlayerColor(color), [&scene, color] {
                      SwitchPage(scene.colorPage, scene.offlineGamePage);
                      scene.offlineGameManager->StartGame(color);
                  });
    }
    auto back = [&scene] { SwitchPage(scene.colorPage, scene.homePage); };
    AddButton(page, "back", "Back", {0.0f, 720.0f}, {200.0f, 64.0f}, Color::White(), back);
    page.AddComponent<KeyBinding>(Key::Escape, back);
}

void BuildResultPopup(Element& page, OfflineGamePage& gamePage, ClientScene& scene) {
    Element& popup = page.CreateChild("result_popup");
    popup.placement.stretch = true;
    popup.AddComponent<Image>(Named(art::PopupBackdrop)).blocksInput = true;
    popup.SetShown(false);
    Element& panel = AddBox(popup, "panel", {0.0f, 250.0f}, {440.0f, 420.0f});
    panel.AddComponent<Image>(Named(art::Panel));

    FinishGamePopup& result = gamePage.finishGamePopup;
    result.finishGamePopup = &popup;
    result.winnerText =
        &AddLabel(panel, "winner", "", {0.0f, 30.0f}, {400.0f, 60.0f}, 48.0f, DarkText);
    const std::array<const char*, 2> who = {"You", "Computer"};
    for (std::size_t k = 0; k < who.size(); ++k) {
        const float y = 120.0f + 60.0f * static_cast<float>(k);
        result.playerScoresImage.push_back(
            &AddBox(panel, "final_badge", {-150.0f, y + 6.0f}, {36.0f, 36.0f})
                 .AddComponent<Image>());
        AddLabel(panel, "final_name", who[k], {-40.0f, y}, {160.0f, 48.0f}, 26.0f, DarkText).align =
            engine::ui::TextAlign::Left;
        result.playerScoresText.push_back(
            &AddLabel(panel, "final_score", "0", {130.0f, y}, {100.0f, 48.0f}, 30.0f, DarkText));
    }
    auto playAgain = [&scene, &popup] {
        popup.SetShown(false);
        scene.offlineGameManager->StartGame(scene.offlineGameManager->ColorValue());
    };
    auto home = [&scene] { SwitchPage(scene.offlineGamePage, scene.homePage); };
    AddButton(panel, "play_again", "Play again", {0.0f, 270.0f}, {300.0f, 64.0f},
              art::PlayerColor(2), playAgain);
    AddButton(panel, "home", "Home", {0.0f, 345.0f}, {300.0f, 56.0f}, Color::White(), home);
    popup.AddComponent<KeyBinding>(Key::Enter, playAgain);
    popup.AddComponent<KeyBinding>(Key::Space, playAgain);
    popup.AddComponent<KeyBinding>(Key::Escape, home);
}

void BuildOfflineGamePage(Element& page, ClientScene& scene) {
    auto& gamePage = page.AddComponent<OfflineGamePage>();
    gamePage.playerColorSprite = BadgeSprites();
    auto home = [&scene] { SwitchPage(scene.offlineGamePage, scene.homePage); };
    AddButton(page, "home", "Home", {-190.0f, HeaderY}, {130.0f, 48.0f}, Color::White(), home);
    AddLabel(page, "to_move", "To move:", {20.0f, HeaderY}, {150.0f, 48.0f}, 26.0f, LightText)
        .align = engine::ui::TextAlign::Right;
    gamePage.currentPlayerText =
        &AddLabel(page, "current_player", "", {175.0f, HeaderY}, {150.0f, 48.0f}, 30.0f, LightText);
    gamePage.currentPlayerText->align = engine::ui::TextAlign::Left;
    const std::array<const char*, 2> who = {"You", "Computer"};
    for (std::size_t k = 0; k < who.size(); ++k) {
        const float x = k == 0 ? -135.0f : 135.0f;
        gamePage.playerScoresImage.push_back(
            &AddBox(page, "badge", {x - 95.0f, ScoreLineY + 4.0f}, {32.0f, 32.0f})
                 .AddComponent<Image>());
        AddLabel(page, "name", who[k], {x - 15.0f, ScoreLineY}, {120.0f, 40.0f}, 22.0f, LightText);
        gamePage.playerScoresText.push_back(&AddLabel(page, "score", "0", {x + 80.0f, ScoreLineY},
                                                      {80.0f, 40.0f}, 26.0f, LightText));
    }

    Element& board = AddBox(page, "board", {0.0f, BoardY}, {BoardWidth, BoardHeight});
    Element& cells = board.CreateChild("cells");
    cells.placement.stretch = true;
    auto& layout = cells.AddComponent<engine::ui::GridLayout>();
    layout.columns = OfflineGameManager::BoardWidth;
    layout.cellSize = {CellSize, CellSize};
    auto& gridSystem = board.AddComponent<GridSystem>();
    gridSystem.gridParent = &cells;
    gridSystem.gridTemplate = CellTemplate();

    auto& manager = page.AddComponent<OfflineGameManager>();
    manager.gridSystem = &gridSystem;
    manager.offlineGamePage = &gamePage;
    manager.selectorTemplate = SelectorTemplate();
    for (int color = 0; color < art::PlayerColorCount; ++color)
        manager.offlinePlayerBallTemplates.push_back(BallTemplate(color));
    scene.offlineGameManager = &manager;

    const float third = (PageWidth - 40.0f) / 3.0f;
    AddButton(page, "left", "Left", {-third, ControlsY}, {third - 12.0f, ControlHeight},
              Color::White(), [&manager] { manager.MoveLeft(); });
    AddButton(page, "drop", "Drop", {0.0f, ControlsY}, {third - 12.0f, ControlHeight},
              art::PlayerColor(2), [&manager] { manager.StartFallBall(); });
    AddButton(page, "right", "Right", {third, ControlsY}, {third - 12.0f, ControlHeight},
              Color::White(), [&manager] { manager.MoveRight(); });
    page.AddComponent<KeyBinding>(Key::Left, [&manager] { manager.MoveLeft(); });
    page.AddComponent<KeyBinding>(Key::Right, [&manager] { manager.MoveRight(); });
    page.AddComponent<KeyBinding>(Key::Space, [&manager] { manager.StartFallBall(); });
    page.AddComponent<KeyBinding>(Key::Down, [&manager] { manager.StartFallBall(); });
    page.AddComponent<KeyBinding>(Key::Escape, home);

    BuildResultPopup(page, gamePage, scene);
}

}  // namespace

ClientScene BuildClientScene(engine::World& world, engine::ui::UiRoot& root,
                             std::shared_ptr<engine::ads::AdSdk> adSdk) {
    // The lambdas bound to controls refer to the scene's pages through this
    // record, which lives as long as the world.
    auto& scene = world.EmplaceService<ClientScene>();
    Instantiate(
        [&](Element& parent) -> Element& {
            Element& screens = parent.CreateChild("screens");
            screens.placement.stretch = true;
            // First, so that the home page finds it when it first shows.
            screens.CreateChild("ads").AddComponent<AdManager>(std::move(adSdk));
            scene.homePage = &AddPage(screens, "home_page", true);
            scene.colorPage = &AddPage(screens, "color_page", false);
            scene.offlineGamePage = &AddPage(screens, "offline_game_page", false);
            BuildHomePage(*scene.homePage, scene);
            BuildColorPage(*scene.colorPage, scene);
            BuildOfflineGamePage(*scene.offlineGamePage, scene);
            auto& pages = screens.AddComponent<PageAccessor>();
            pages.pagesList = {Pages{"HomePage", scene.homePage},
                               Pages{"ColorChoice", scene.colorPage},
                               Pages{"OfflineGamePage", scene.offlineGamePage}};
            return screens;
        },
        root.Root());
    return scene;
}

OnlineGameLook ClientGameLook() {
    OnlineGameLook look;
    for (std::size_t color = 0; color < look.ballViews.size(); ++color) {
        look.ballViews[color] = BallTemplate(static_cast<int>(color));
    }
    look.selectorView = SelectorTemplate();
    return look;
}

}  // namespace ballfall
