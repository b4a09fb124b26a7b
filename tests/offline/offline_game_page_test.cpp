/*
 * Checks what the game page displays when it is handed player lists built by the test, without
 * playing a match. Running scores go to the score line, while final scores go to the popup along
 * with the verdict, which is seen from the first player's side. The last test uses a world with an
 * ad SDK to check that the end of a game also shows an interstitial loaded beforehand.
 */
#include "offline/offline_game_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "support/offline_scene.h"
#include "support/phone_world.h"

namespace ballfall {
namespace {

// Fills either the final or the running score of both players and leaves the other at 0, so a page
// that read the wrong field would show 0. The human is first, the order the page's text and image
// slots follow.
OfflineGamePlayers Players(std::int32_t human, std::int32_t computer, bool final) {
    auto first =
        std::make_shared<OfflineGamePlayer>(OfflineGamePlayer{RoomPlayerColor::Blue, 0, 0});
    auto second =
        std::make_shared<OfflineGamePlayer>(OfflineGamePlayer{RoomPlayerColor::Red, 0, 0});
    (final ? first->previousScore : first->score) = human;
    (final ? second->previousScore : second->score) = computer;
    return {first, second};
}

class OfflineGamePageTest : public ::testing::Test {
protected:
    test::OfflineWorld client;
    test::OfflineScene scene = test::BuildOfflineScene(client.ui.Root());
    OfflineGamePage& page = *scene.gamePage;
    // The members above build on one another, so their order of declaration matters.
    FinishGamePopup& popup = page.finishGamePopup;
};

TEST_F(OfflineGamePageTest, TheResultComesFromTheFinalScoresHumanFirst) {
    struct Case {
        std::int32_t human;
        std::int32_t computer;
        const char* result;
    };
    const Case cases[] = {
        {120, 80, "YOU WIN"}, {40, 90, "YOU LOSE"}, {50, 50, "DRAW"},
        {0, 0, "DRAW"},       {0, 30, "YOU LOSE"},  // a first player on 0 is no draw by itself
        {30, 0, "YOU WIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.human) + " : " + std::to_string(c.computer));
        // The same popup serves all cases without being hidden in between, so each call has to
        // replace the previous result completely.
        page.GameFinish(Players(c.human, c.computer, true));
        EXPECT_TRUE(scene.popup->IsShownSelf());
        EXPECT_EQ(popup.winnerText->text, c.result);
        EXPECT_EQ(popup.playerScoresText[0]->text, std::to_string(c.human));
        EXPECT_EQ(popup.playerScoresText[1]->text, std::to_string(c.computer));
        EXPECT_EQ(popup.playerScoresImage[0]->sprite.name, "badge_blue");
        EXPECT_EQ(popup.playerScoresImage[1]->sprite.name, "badge_red");
    }
}

TEST_F(OfflineGamePageTest, HidingThePageHidesAndClearsThePopup) {
    // Scores other than 0, so that the reset to "0" can be seen.
    page.GameFinish(Players(120, 80, true));
    scene.page->SetShown(false);
    EXPECT_FALSE(scene.popup->IsShownSelf());
    EXPECT_EQ(popup.winnerText->text, "");
    EXPECT_EQ(popup.playerScoresText[0]->text, "0");
    EXPECT_EQ(popup.playerScoresText[1]->text, "0");
    EXPECT_EQ(popup.playerScoresImage[1]->sprite.name, "badge_red");  // badges stay
}

TEST_F(OfflineGamePageTest, TheScoreLineShowsRunningScoresAndTheTurnText) {
    page.UpdatePlayerScoresText(Players(30, 70, false));
    page.UpdateCurrentPlayerText("Blue");
    EXPECT_EQ(page.playerScoresText[0]->text, "30");
    EXPECT_EQ(page.playerScoresText[1]->text, "70");
    EXPECT_EQ(page.playerScoresImage[0]->sprite.name, "badge_blue");
    EXPECT_EQ(page.currentPlayerText->text, "Blue");
    page.GameFinish(Players(120, 80, true));  // the score line is not redrawn at the end
    EXPECT_EQ(page.playerScoresText[0]->text, "30");
}

TEST(OfflineGamePageAdTest, TheEndOfAGameShowsAHeldInterstitial) {
    test::PhoneWorld phone;
    phone.ads.interstitialAdID = "unit";
    test::OfflineScene scene = test::BuildOfflineScene(phone.ui.Root());
    // The ad has to be loaded before the game ends; if loading fails, the test stops here.
    ASSERT_NO_FATAL_FAILURE(phone.LoadFirstInterstitial());

    scene.gamePage->GameFinish(Players(10, 20, true));
    const auto& calls = phone.sdk->Calls();
    // Looks for the call anywhere in the SDK's log, so other calls around it do not matter.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "interstitial1.Show()"), calls.end());
    EXPECT_TRUE(scene.popup->IsShownSelf());  // the popup does not wait for it
}

}  // namespace
}  // namespace ballfall
