/*
 * Runs the whole client scene without a display, from the home page through offline games to the
 * result popup, and checks what a player would see and hear. Input goes in as clicks on named
 * controls and as key presses. Time moves only when a test advances the manual clock, and the
 * world reacts when it is stepped, so results that need time are checked after steps. The tests
 * read state back from the game manager, the page elements, the focus order and the sound service.
 */
#include "app/client_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/scene_parts.h"
#include "engine/clock.h"
#include "engine/sound.h"
#include "engine/ui/components.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"
#include "offline/offline_game_manager.h"
#include "support/ui_click.h"
#include "views/grid.h"
#include "views/grid_system.h"
#include "views/offline_player_ball.h"
#include "views/offline_player_ball_selector.h"
#include "views/sound_cues.h"

namespace ballfall {
namespace {

using engine::ui::Element;
using engine::ui::Key;
using engine::ui::Rect;

// The client scene in a world without a display, driven only through clicks
// at the controls' places and key presses.
Element& PageColumnOf(Element& page) { return *page.Find("column"); }

// Holds one world, its UI and the built scene, all new for each test. The helpers cover what the
// tests share: advancing time, clicking, reading the selector and playing a game to its end.
class ClientSceneTest : public ::testing::Test {
protected:
    // The declaration order matters, because members are initialized from top to bottom: the world
    // takes the clock's address, the scope needs the world, and the scene is built from the world
    // and the UI. Destruction runs the other way, so the clock outlives the world that points to
    // it.
    engine::ManualClock clock;
    engine::World world{engine::World::Settings{.clock = &clock, .recordLog = true}};
    engine::World::Scope scope{world};
    engine::ui::UiRoot& ui = world.EmplaceService<engine::ui::UiRoot>(world);
    ClientScene scene = BuildClientScene(world, ui);
    OfflineGameManager& manager = *scene.offlineGameManager;

    // One frame is 10 milliseconds of game time, so 100 steps make a second. The clock moves first
    // so that the world's step sees the new time.
    void Step() {
        clock.Advance(0.01);
        world.Step();
    }
    // Clicks the middle of a named control inside `within`.
    bool Click(Element& within, const std::string& name) {
        return test::ClickControl(ui, within, name);
    }
    // The selector's position keeps the column in y, not in x.
    int SelectorColumn() const { return static_cast<int>(manager.BallSelector()->GetPosses().y); }
    // The human is the player at index 0. The emptiness check must come first, since the others
    // index the list. The Waiting status also rules out the time while the human's own move is
    // still in progress.
    bool HumansTurn() const {
        return !manager.TurnPlayers().empty() &&
               manager.CurrentTurnPlayer() == manager.TurnPlayers()[0].gamePlayer &&
               manager.TurnPlayers()[0].moveStatus == OfflineGameManager::MoveStatus::Waiting;
    }
    // Edges may touch: a rectangle that fills the outer one exactly still counts as inside.
    static bool Inside(const Rect& inner, const Rect& outer) {
        return inner.x >= outer.x && inner.y >= outer.y &&
               inner.x + inner.width <= outer.x + outer.width &&
               inner.y + inner.height <= outer.y + outer.height;
    }
    // Plays the game out through keys: on each of the human's turns the
    // selector walks to the first ball left, and `dropKey()` lets it fall.
    void PlayOutWithKeys(const std::function<Key()>& dropKey) {
        // The frame limit equals 120 seconds of game time and keeps a stalled game from hanging
        // the run. Reaching it is not reported here, so callers check afterwards that the game has
        // ended.
        for (int frame = 0; frame < 12000 && manager.IsRunning(); ++frame) {
            if (HumansTurn()) {
                // Finds the lowest column whose ball has not been moved yet; the ball's index is
                // also its column.
                for (int c = 0; c < 10; ++c) {
                    if (manager.TurnPlayers()[0]
                            .playerBalls[static_cast<std::size_t>(c)]
                            .lock()
                            ->isMoved)
                        continue;
                    while (SelectorColumn() < c) ui.PressKey(Key::Right);
                    while (SelectorColumn() > c) ui.PressKey(Key::Left);
                    // The selector moves one column per key press before the drop. From column 3
                    // to a ball in column 1 it takes two Left presses and no Right.
                    ui.PressKey(dropKey());
                    // At most one ball is dropped in a frame. The outer loop must then step the
                    // world before it looks for the next turn.
                    break;
                }
            }
            Step();
        }
    }
    // Needs the home page to be showing. A failed ASSERT in here returns only from this helper, so
    // the calling test still runs on after the failure is recorded.
    void StartBlueGame() {
        ASSERT_TRUE(Click(*scene.homePage, "play_vs_computer"));
        ASSERT_TRUE(scene.colorPage->IsShownSelf());
        ASSERT_TRUE(Click(*scene.colorPage, "color_Blue"));
        ASSERT_TRUE(manager.IsRunning());
    }
};

TEST_F(ClientSceneTest, TheBoardAndTheControlsFitThePortraitPage) {
    StartBlueGame();
    // Brings the rectangles up to date before they are read, as no step has run since the game
    // started.
    ui.Layout();
    const Rect page{0.0f, 0.0f, 540.0f, 960.0f};
    const Rect board = scene.offlineGamePage->Find("board")->layoutRect;
    EXPECT_TRUE(Inside(board, page));
    // The last cell of 14 rows and 10 columns, counted from 0. Its far corner must meet the
    // board's exactly, so the grid fills the board without a gap or overflow.
    const Rect lastCell = GridSystem::Singleton()->GetGrid(13, 9)->GetElement().layoutRect;
    EXPECT_EQ(lastCell.x + lastCell.width, board.x + board.width);
    EXPECT_EQ(lastCell.y + lastCell.height, board.y + board.height);
    for (const char* name : {"left", "drop", "right", "home", "current_player", "score"}) {
        SCOPED_TRACE(name);
        const Rect control = scene.offlineGamePage->Find(name)->layoutRect;
        EXPECT_TRUE(Inside(control, page));
        // A control must lie wholly above or wholly below the board, and touching its edge is
        // allowed. Standing beside the board would not count.
        const bool apart =
            control.y >= board.y + board.height || control.y + control.height <= board.y;
        EXPECT_TRUE(apart);
    }
}

TEST_F(ClientSceneTest, AWholeGameThroughClicksAndKeysThenPlayAgainAndHome) {
    StartBlueGame();
    EXPECT_FALSE(scene.homePage->IsShownSelf());
    EXPECT_EQ(manager.TurnPlayers()[0].gamePlayer->color, RoomPlayerColor::Blue);
    EXPECT_EQ(scene.offlineGamePage->Find("current_player")->GetComponent<engine::ui::Text>()->text,
              "Blue");

    // The first drop through the on-screen buttons, the rest through keys.
    ASSERT_TRUE(Click(*scene.offlineGamePage, "right"));
    EXPECT_EQ(SelectorColumn(), 1);
    ASSERT_TRUE(Click(*scene.offlineGamePage, "left"));
    EXPECT_EQ(SelectorColumn(), 0);
    ASSERT_TRUE(Click(*scene.offlineGamePage, "drop"));
    // The selector was back at column 0, so it is the ball at index 0 that must have moved.
    EXPECT_TRUE(manager.TurnPlayers()[0].playerBalls[0].lock()->isMoved);

    // Space and Down in turn.
    bool downKey = false;
    // The flag flips before it is read, so the first drop uses Space, the next Down, and so on.
    PlayOutWithKeys([&downKey] {
        downKey = !downKey;
        return downKey ? Key::Space : Key::Down;
    });
    ASSERT_FALSE(manager.IsRunning());
    Element& popup = *scene.offlineGamePage->Find("result_popup");
    ASSERT_TRUE(popup.IsShownInHierarchy());
    const std::string result = popup.Find("winner")->GetComponent<engine::ui::Text>()->text;
    const auto& players = manager.LastPlayers();
    const std::int32_t human = players[0]->previousScore;
    const std::int32_t computer = players[1]->previousScore;
    // The popup's wording is derived from the final scores, because the outcome is not fixed in
    // advance: 30 against 25 expects YOU WIN, 25 against 30 YOU LOSE, and equal scores DRAW.
    EXPECT_EQ(result, human == computer ? "DRAW" : (human > computer ? "YOU WIN" : "YOU LOSE"));
    EXPECT_EQ(popup.Find("final_score")->GetComponent<engine::ui::Text>()->text,
              std::to_string(human));
    // The board's cells are expected to be gone after one more step, not at the moment the game
    // ends.
    Step();
    EXPECT_TRUE(scene.offlineGamePage->Find("cells")->Children().empty());
    EXPECT_FALSE(Click(*scene.offlineGamePage, "drop"));  // the popup's backdrop covers it

    // A second quick press of the drop key is not taken as "play again".
    ui.PressKey(Key::Space);
    EXPECT_TRUE(popup.IsShownSelf());
    EXPECT_FALSE(manager.IsRunning());
    // The popup takes input only after this delay. The clock jumps over it in one go, and the step
    // that follows lets the world notice.
    clock.Advance(scene::ResultInputDelaySeconds);
    Step();
    ASSERT_TRUE(Click(popup, "play_again"));
    EXPECT_FALSE(popup.IsShownSelf());
    ASSERT_TRUE(manager.IsRunning());
    EXPECT_EQ(manager.TurnPlayers()[0].gamePlayer->color, RoomPlayerColor::Blue);
    // 14 rows of 10 cells. Together with the same colour as before, this shows that the replay got
    // a full board without passing through the colour page.
    EXPECT_EQ(manager.Grids().size(), 140u);

    ui.PressKey(Key::Escape);  // mid-game: back home, the game is abandoned
    EXPECT_TRUE(scene.homePage->IsShownSelf());
    EXPECT_FALSE(scene.offlineGamePage->IsShownSelf());
    EXPECT_FALSE(manager.IsRunning());
    Step();
    EXPECT_TRUE(scene.offlineGamePage->Find("cells")->Children().empty());

    StartBlueGame();  // and a fresh board again
    EXPECT_EQ(scene.offlineGamePage->Find("cells")->Children().size(), 140u);
}

TEST_F(ClientSceneTest, TheResultPopupGoesHomeAndTheColourPageGoesBack) {
    ASSERT_TRUE(Click(*scene.homePage, "play_vs_computer"));
    ui.PressKey(Key::Escape);
    EXPECT_TRUE(scene.homePage->IsShownSelf());
    EXPECT_FALSE(scene.colorPage->IsShownSelf());
    ASSERT_TRUE(Click(*scene.homePage, "leader_board"));
    EXPECT_TRUE(world.HasLogged(engine::LogLevel::Info, "Open leader board"));

    StartBlueGame();
    Element& popup = *scene.offlineGamePage->Find("result_popup");
    // Ends the game without a result and shows the popup by hand, which reaches its home button
    // without playing a whole game.
    manager.AbandonGame();
    popup.SetShown(true);  // as at the end of a game
    clock.Advance(scene::ResultInputDelaySeconds);
    Step();
    ASSERT_TRUE(Click(popup, "home"));
    EXPECT_TRUE(scene.homePage->IsShownSelf());
    EXPECT_FALSE(popup.IsShownSelf());
}

TEST_F(ClientSceneTest, EveryPageWorksByKeyboardAlone) {
    // Reads the focus order afresh on each call, so it follows whichever page is showing at that
    // moment.
    auto names = [this] {
        std::vector<std::string> order;
        for (Element* control : ui.FocusOrder()) order.push_back(control->Name());
        return order;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"play_vs_computer", "play_online", "leader_board",
                                                 "how_to_play", "sound_toggle", "volume_down",
                                                 "volume_up"}));
    // With nothing focused yet, the first Down lands on the first control, here play_vs_computer,
    // and Enter activates it.
    ui.PressKey(Key::Down);
    ui.PressKey(Key::Enter);
    ASSERT_TRUE(scene.colorPage->IsShownSelf());
    EXPECT_EQ(names(),
              (std::vector<std::string>{"color_Purple", "color_Yellow", "color_Blue", "color_Red",
                                        "level_Easy", "level_Normal", "level_Hard", "back"}));
    // The colour page starts without focus too, so three presses go through Purple and Yellow to
    // Blue, the third control.
    for (int k = 0; k < 3; ++k) ui.PressKey(Key::Down);
    ui.PressKey(Key::Space);
    ASSERT_TRUE(manager.IsRunning());
    EXPECT_EQ(manager.TurnPlayers()[0].gamePlayer->color, RoomPlayerColor::Blue);
    // In the game the arrows and Space stay the game's keys.
    ui.PressKey(Key::Right);
    EXPECT_EQ(SelectorColumn(), 1);
    // Right moved the selector and not the focus: no control may hold keyboard focus during a
    // game, or Space would press it and not drop a ball.
    EXPECT_EQ(ui.KeyboardFocus(), nullptr);
    ui.PressKey(Key::Escape);
    ASSERT_TRUE(scene.homePage->IsShownSelf());

    // The lobby: to the name field, type, and Escape back home.
    ui.PressKey(Key::Down);
    // Focus starts again from the top after the return home, so the second Down reaches
    // play_online.
    ui.PressKey(Key::Down);
    ui.PressKey(Key::Enter);
    ASSERT_TRUE(scene.lobbyPage->IsShownSelf());
    const auto lobby = names();
    ASSERT_GE(lobby.size(), 3u);
    EXPECT_EQ(lobby[0], "home");
    EXPECT_EQ(lobby[1], "room_name");
    // Two Tabs pass home and stop at room_name. Enter then opens the field for typing, which focus
    // alone does not do.
    ui.PressKey(Key::Tab);
    ui.PressKey(Key::Tab);
    ui.PressKey(Key::Enter);
    ASSERT_NE(ui.FocusedInput(), nullptr);
    ui.EnterText("Fun");
    EXPECT_EQ(ui.FocusedInput()->text, "Fun");
    ui.PressKey(Key::Escape);  // leaves the field
    ui.PressKey(Key::Escape);  // and the page
    EXPECT_TRUE(scene.homePage->IsShownSelf());
}

TEST_F(ClientSceneTest, TheTurnCueSaysWhoseTurnItIsAndCountsTheBallsLeft) {
    StartBlueGame();
    auto text = [this](const char* name) {
        return scene.offlineGamePage->Find(name)->GetComponent<engine::ui::Text>()->text;
    };
    EXPECT_EQ(text("turn_cue"), "Your turn");
    EXPECT_TRUE(
        scene.offlineGamePage->Find("turn_cue_badge")->GetComponent<engine::ui::Image>()->enabled);
    EXPECT_EQ(text("current_player"), "Blue") << "the colour line stays";
    // Kept from before the drop, so that the later check needs only a change in the text and not
    // its exact wording.
    const std::string before = text("balls_left");
    EXPECT_NE(before.find("left"), std::string::npos);
    ASSERT_TRUE(Click(*scene.offlineGamePage, "drop"));
    // Once the drop has fallen the computer moves, and the cue says so.
    bool computersTurnSaid = false;
    // Waits up to 400 steps, 4 seconds of game time, for the fall to finish and the turn to pass.
    // It stops at the first sight of the cue, before a later turn can replace it.
    for (int k = 0; k < 400 && manager.IsRunning() && !computersTurnSaid; ++k) {
        Step();
        computersTurnSaid = text("turn_cue") == "Computer's turn";
    }
    EXPECT_TRUE(computersTurnSaid);
    EXPECT_NE(text("balls_left"), before) << "one ball fewer for the human";
}

TEST_F(ClientSceneTest, AGameSoundsItsFallsAndItsResultAndAWinIsCelebrated) {
    auto& sounds = *world.FindService<engine::Sounds>();
    // Counts how often a cue appears among the recently played sounds.
    auto heard = [&sounds](std::string_view cue) {
        return std::count(sounds.Recent().begin(), sounds.Recent().end(), std::string(cue));
    };
    StartBlueGame();
    // Play the game out, dropping the first available ball each turn.
    PlayOutWithKeys([] { return Key::Space; });
    ASSERT_FALSE(manager.IsRunning());
    EXPECT_GT(heard(cues::Row), 0);
    // The sum must be 1: whichever way the game went, one result cue sounds, and it sounds once.
    EXPECT_EQ(heard(cues::Win) + heard(cues::Lose) + heard(cues::Draw), 1);
    const std::string result =
        scene.offlineGamePage->Find("winner")->GetComponent<engine::ui::Text>()->text;
    Element& popup = *scene.offlineGamePage->Find("result_popup");
    bool confetti = false;
    for (int k = 0; k < 5; ++k) {
        Step();
        // The flag stays set once confetti has been seen, so it may appear in any of the five
        // steps.
        confetti |= popup.Find("confetti") != nullptr;
    }
    EXPECT_EQ(confetti, result == "YOU WIN") << "a win is celebrated, nothing else";
    // Another 2.5 seconds of game time, by which the confetti must have been removed. After a loss
    // or a draw there was none, and the check holds as well.
    for (int k = 0; k < 250; ++k) Step();
    EXPECT_EQ(popup.Find("confetti"), nullptr) << "and the celebration ends";
}

TEST_F(ClientSceneTest, TheSoundControlsMuteAndSetTheVolume) {
    auto& sounds = *world.FindService<engine::Sounds>();
    const float before = sounds.Volume();
    ASSERT_TRUE(Click(*scene.homePage, "volume_down"));
    // Volumes are floats, so a step of 0.1 is compared with a small tolerance.
    EXPECT_NEAR(sounds.Volume(), before - 0.1f, 1e-4);
    // The percentage is rounded, not cut off: a product just under 70 must read 70%, where a plain
    // cast would give 69%.
    EXPECT_EQ(
        scene.homePage->Find("volume")->GetComponent<engine::ui::Text>()->text,
        "Volume " + std::to_string(static_cast<int>(std::lround(sounds.Volume() * 100))) + "%");
    ASSERT_TRUE(Click(*scene.homePage, "sound_toggle"));
    EXPECT_TRUE(sounds.Muted());
    EXPECT_EQ(
        scene.homePage->Find("sound_toggle")->Find("label")->GetComponent<engine::ui::Text>()->text,
        "Sound off");
    // Relies on the sound having been muted just above; turning the volume up must also lift the
    // mute.
    ASSERT_TRUE(Click(*scene.homePage, "volume_up"));
    EXPECT_FALSE(sounds.Muted()) << "turning it up turns sound on";
}

TEST_F(ClientSceneTest, HowToPlayOpensFromHomeAndGoesBack) {
    ASSERT_TRUE(Click(*scene.homePage, "how_to_play"));
    ASSERT_TRUE(scene.howToPlayPage->IsShownSelf());
    EXPECT_FALSE(scene.homePage->IsShownSelf());
    int examples = 0;
    // Counts only direct children of the page's column, so an example nested deeper would not be
    // included.
    for (const auto& child : PageColumnOf(*scene.howToPlayPage).Children())
        examples += child->Name() == "example";
    EXPECT_GE(examples, 10) << "drawn examples beside the words";
    ui.PressKey(Key::Escape);
    EXPECT_TRUE(scene.homePage->IsShownSelf());
}

}  // namespace
}  // namespace ballfall
