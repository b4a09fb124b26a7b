/*
 * Builds the client's pages as element trees and wires their buttons and keys to page switches and
 * to the offline game manager. BuildClientScene creates one ClientScene record as a world service,
 * adds empty pages, then fills them; the handlers hold a reference to that record and read its
 * pointers when they run. So a page may refer to one that is filled later, but whatever a builder
 * uses at once, such as the offline manager, must already be set.
 */
#include "app/client_scene.h"

#include <array>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "ads/ad_manager.h"
#include "app/art.h"
#include "app/celebration.h"
#include "app/how_to_play.h"
#include "app/scene_layout.h"
#include "app/scene_parts.h"
#include "app/sound_controls.h"
#include "engine/settings.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"
#include "offline/computer_level.h"
#include "offline/offline_game_manager.h"
#include "offline/offline_game_page.h"
#include "screens/home_page.h"
#include "screens/page_accessor.h"
#include "views/grid_system.h"
#include "views/offline_player_ball.h"

namespace ballfall {

using engine::ui::Color;
using engine::ui::Element;
using engine::ui::Image;
using engine::ui::Instantiate;
using engine::ui::Key;
using engine::ui::KeyBinding;
using namespace scene;

namespace {

// The handlers look up the target page at the click, so it does not matter that the other pages
// are still empty when this one is built.
void BuildHomePage(Element& page, ClientScene& scene) {
    auto& home = page.AddComponent<HomePage>();
    AddLabel(page, "title", "ballfall", {0.0f, 150.0f}, {500.0f, 80.0f}, 64.0f, LightText);
    AddLabel(page, "subtitle", "Drop balls, score points", {0.0f, 236.0f}, {500.0f, 36.0f}, 26.0f,
             LightText);
    // The buttons end above the board's last rows and the sound row lies
    // below them: the desktop test reads cells there as the sign of a game page.
    AddButton(page, "play_vs_computer", "Play vs computer", {0.0f, 320.0f}, {340.0f, 72.0f},
              Color::White(), [&scene] { SwitchPage(scene.homePage, scene.colorPage); });
    AddButton(page, "play_online", "Play online", {0.0f, 404.0f}, {340.0f, 72.0f}, Color::White(),
              [&scene] { SwitchPage(scene.homePage, scene.lobbyPage); });
    AddButton(page, "leader_board", "Leader board", {0.0f, 488.0f}, {340.0f, 72.0f}, Color::White(),
              [&home] { home.OpenLeaderboard(); });
    AddButton(page, "how_to_play", "How to play", {0.0f, 572.0f}, {340.0f, 72.0f}, Color::White(),
              [&scene] {
                  if (scene.howToPlayPage) SwitchPage(scene.homePage, scene.howToPlayPage);
              });
    AddSoundControls(*scene.world, page, {0.0f, 850.0f});
}

// The settings key that remembers the computer's level between runs.
constexpr const char* LevelSetting = "computer_level";

// The tint of the level buttons not chosen; the chosen one is white.
constexpr Color UnchosenLevel{110, 116, 135, 255};

// The row of level buttons under the colours: the chosen one is lit, a
// click chooses it for the next games and remembers it.
void AddLevelChoice(Element& page, ClientScene& scene) {
    AddLabel(page, "level_heading", "Computer", {0.0f, 676.0f}, {500.0f, 36.0f}, 26.0f, LightText);
    // Shared, because `show` is copied into each button's handler and the array is filled only
    // after `show` exists. Captured by value, every copy would keep the pointers as they stood
    // before the buttons were made.
    auto buttons = std::make_shared<std::array<Image*, std::size(ComputerLevels)>>();
    auto show = [buttons](ComputerLevel chosen) {
        for (ComputerLevel level : ComputerLevels) {
            // The level's numeric value is the index here and where the buttons are stored, so the
            // values in ComputerLevels have to run from 0 without gaps.
            Image* image = (*buttons)[static_cast<std::size_t>(level)];
            image->color = level == chosen ? Color::White() : UnchosenLevel;
            // The label keeps reading on the new tint.
            if (Element* label = image->GetElement().Find("label"))
                label->GetComponent<engine::ui::Text>()->color =
                    art::LabelColorOnTint(image->color);
        }
    };
    for (ComputerLevel level : ComputerLevels) {
        const auto index = static_cast<std::size_t>(level);
        const std::string name(LevelName(level));
        // Indexes 0, 1 and 2 land at x -165, 0 and 165; with a width of 150 that leaves 15 units
        // between neighbours.
        Element& button = AddButton(
            page, "level_" + name, name, {-165.0f + 165.0f * static_cast<float>(index), 716.0f},
            {150.0f, 56.0f}, Color::White(), [&scene, level, show] {
                scene.offlineGameManager->SetComputerLevel(level);
                show(level);
                // Without a settings store the choice still takes effect, but it is not kept for
                // the next run.
                if (scene.settings) {
                    scene.settings->Set(LevelSetting, std::string(LevelName(level)));
                    scene.settings->Save();
                }
            });
        (*buttons)[index] = button.GetComponent<Image>();
    }
    // Easy is the level when there is no settings store or when ParseLevel does not accept the
    // stored text.
    ComputerLevel remembered = ComputerLevel::Easy;
    if (scene.settings) {
        remembered = ParseLevel(scene.settings->Get(LevelSetting, "")).value_or(remembered);
    }
    // The remembered level goes straight to the manager rather than through a button's handler, so
    // building the page does not write the settings file. The manager must exist by now, since
    // this call runs during building and not at a click.
    scene.offlineGameManager->SetComputerLevel(remembered);
    show(remembered);
}

void BuildColorPage(Element& page, ClientScene& scene) {
    AddLabel(page, "heading", "Choose your colour", {0.0f, 180.0f}, {500.0f, 48.0f}, 34.0f,
             LightText);
    // The loop number is the colour value itself: it picks the name, the button's look and the
    // colour handed to StartGame. Rows start at y 280 and are 100 apart, so colour 3 sits at 580,
    // above the level heading at 676.
    for (int color = 0; color < art::PlayerColorCount; ++color) {
        const std::string name(ColorName(static_cast<RoomPlayerColor>(color)));
        AddColorButton(page, "color_" + name, name,
                       {0.0f, 280.0f + 100.0f * static_cast<float>(color)}, {300.0f, 76.0f}, color,
                       [&scene, color] {
                           SwitchPage(scene.colorPage, scene.offlineGamePage);
                           scene.offlineGameManager->StartGame(color);
                       });
    }
    AddLevelChoice(page, scene);
    auto back = [&scene] { SwitchPage(scene.colorPage, scene.homePage); };
    AddButton(page, "back", "Back", {0.0f, 810.0f}, {200.0f, 64.0f}, Color::White(), back);
    page.AddComponent<KeyBinding>(Key::Escape, back);
}

// Hands the popup's parts to the game page's FinishGamePopup, which refers to them by pointer, and
// adds the buttons, keys and confetti that belong to the result.
void BuildResultPopup(Element& page, OfflineGamePage& gamePage, ClientScene& scene) {
    ResultPopup parts = AddResultPopup(page, {"You", "Computer"});
    Element& popup = *parts.root;
    FinishGamePopup& result = gamePage.finishGamePopup;
    result.finishGamePopup = parts.root;
    result.winnerText = parts.winner;
    result.playerScoresImage = parts.finals.badges;
    result.playerScoresText = parts.finals.scores;
    // The colour is read back from the manager when the button is pressed, so a new game keeps the
    // colour of the last one. The popup is hidden first, or it would still cover the new board.
    auto playAgain = [&scene, &popup] {
        popup.SetShown(false);
        scene.offlineGameManager->StartGame(scene.offlineGameManager->ColorValue());
    };
    auto home = [&scene] { SwitchPage(scene.offlineGamePage, scene.homePage); };
    AddButton(*parts.panel, "play_again", "Play again", {0.0f, 270.0f}, {300.0f, 64.0f},
              art::PlayerColor(2), playAgain);
    AddButton(*parts.panel, "home", "Home", {0.0f, 345.0f}, {300.0f, 56.0f}, Color::White(), home);
    // The celebration watches the same text element that the result popup uses for its winner
    // line, and compares it with the same WinText constant. If either were replaced on one side
    // only, a win would no longer start the shower.
    auto& celebration = popup.AddComponent<Celebration>();
    celebration.winnerText = parts.winner;
    celebration.winText = FinishGamePopup::WinText;
    popup.AddComponent<KeyBinding>(Key::Enter, playAgain);
    popup.AddComponent<KeyBinding>(Key::Space, playAgain);
    popup.AddComponent<KeyBinding>(Key::Escape, home);
}

// Creates the page component, then the board, then the manager that links the two, and finally the
// controls and the popup. Storing the manager in the scene record is what lets the colour page and
// the result popup start games.
void BuildOfflineGamePage(Element& page, ClientScene& scene) {
    auto& gamePage = page.AddComponent<OfflineGamePage>();
    gamePage.playerColorSprite = BadgeSprites();
    auto home = [&scene] { SwitchPage(scene.offlineGamePage, scene.homePage); };
    AddButton(page, "home", "Home", {-190.0f, HeaderY}, {130.0f, 48.0f}, Color::White(), home);
    gamePage.currentPlayerText = &AddCurrentPlayerLine(page);
    ScoreLine line = AddScoreLine(page, {"You", "Computer"});
    gamePage.playerScoresImage = line.badges;
    gamePage.playerScoresText = line.scores;
    gamePage.ballsLeftText = line.ballsLeft;
    const TurnCue cue = AddTurnCue(page);
    gamePage.turnCueText = cue.text;
    gamePage.turnCueBadge = cue.badge;

    GridSystem& gridSystem = AddBoard(page);
    auto& manager = page.AddComponent<OfflineGameManager>();
    manager.gridSystem = &gridSystem;
    manager.offlineGamePage = &gamePage;
    manager.selectorTemplate = SelectorTemplate();
    // Templates are added in colour order, so a ball's position in the list equals its colour
    // value.
    for (int color = 0; color < art::PlayerColorCount; ++color)
        manager.offlinePlayerBallTemplates.push_back(BallTemplate(color));
    scene.offlineGameManager = &manager;

    auto drop = [&manager] {
        // A used ball under the selector shakes; the manager ignores the drop.
        const auto& players = manager.TurnPlayers();
        // The emptiness test guards front(), which has no valid result on an empty list. The shake
        // is tried only while the turn belongs to the first entry; StartFallBall is called either
        // way.
        if (!players.empty() && manager.CurrentTurnPlayer() == players.front().gamePlayer)
            ShakeIfDropRefused();
        manager.StartFallBall();
    };
    AddGameControls(
        page, [&manager] { manager.MoveLeft(); }, drop, [&manager] { manager.MoveRight(); });
    page.AddComponent<KeyBinding>(Key::Escape, home);

    BuildResultPopup(page, gamePage, scene);
}

}  // namespace

ClientScene BuildClientScene(engine::World& world, engine::ui::UiRoot& root,
                             std::shared_ptr<engine::ads::AdSdk> adSdk) {
    // The lambdas bound to controls refer to the scene's pages through this
    // record, which lives as long as the world.
    auto& scene = world.EmplaceService<ClientScene>();
    // Looked up once, so a settings store has to be in the world before this function runs; one
    // added later would leave the level choice unsaved.
    scene.settings = world.FindService<engine::Settings>();
    scene.world = &world;
    Instantiate(
        [&](Element& parent) -> Element& {
            Element& screens = parent.CreateChild("screens");
            screens.placement.stretch = true;
            // First, so that the home page finds it when it first shows.
            screens.CreateChild("ads").AddComponent<AdManager>(std::move(adSdk));
            scene.homePage = &AddPage(screens, "home_page", true);
            scene.colorPage = &AddPage(screens, "color_page", false);
            scene.offlineGamePage = &AddPage(screens, "offline_game_page", false);
            scene.lobbyPage = &AddPage(screens, "online_lobby", false);
            scene.onlineGamePage = &AddPage(screens, "online_game_page", false);
            scene.howToPlayPage = &AddPage(screens, "how_to_play_page", false);
            // The offline game page must be filled before the colour page: building the level
            // buttons calls the offline manager through the scene record, and that pointer is null
            // until BuildOfflineGamePage sets it.
            BuildHomePage(PageColumn(*scene.homePage), scene);
            BuildOfflineGamePage(PageColumn(*scene.offlineGamePage), scene);
            BuildColorPage(PageColumn(*scene.colorPage), scene);
            BuildLobbyPage(PageColumn(*scene.lobbyPage), scene);
            BuildOnlineGamePage(PageColumn(*scene.onlineGamePage), scene);
            BuildHowToPlayPage(PageColumn(*scene.howToPlayPage), scene);
            // The how-to-play page has no entry in this list; the home page reaches it through the
            // scene record.
            auto& pages = screens.AddComponent<PageAccessor>();
            pages.pagesList = {Pages{"HomePage", scene.homePage},
                               Pages{"ColorChoice", scene.colorPage},
                               Pages{"OfflineGamePage", scene.offlineGamePage},
                               Pages{"OnlineLobby", scene.lobbyPage},
                               Pages{"OnlineGamePages", scene.onlineGamePage}};
            return screens;
        },
        root.Root());
    // Arranges the finished pages once for the present size, then again at each size change. The
    // callback refers to the record held by the world, so the saved portrait placements carry over
    // from one call to the next.
    layout::ArrangeScene(scene, root.ReferenceSize());
    root.onReferenceSizeChanged.push_back(
        [&scene](engine::Vec2 size) { layout::ArrangeScene(scene, size); });
    // The caller gets a copy. Its page pointers lead to the same elements, but changing a field of
    // the copy does not reach the handlers, which use the world's record.
    return scene;
}

// Ball templates are stored by colour value, in the order the offline manager's list uses, so a
// colour looks the same in both kinds of game.
OnlineGameLook ClientGameLook() {
    OnlineGameLook look;
    for (std::size_t color = 0; color < look.ballViews.size(); ++color) {
        look.ballViews[color] = BallTemplate(static_cast<int>(color));
    }
    look.selectorView = SelectorTemplate();
    return look;
}

}  // namespace ballfall
