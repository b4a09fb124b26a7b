#include "screens/online_game_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "engine/clock.h"
#include "engine/ui/components.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"
#include "support/phone_world.h"

namespace ballfall {
namespace {

using engine::ui::Element;
using engine::ui::Text;

// The page alone on a phone platform: the end of a game asks for the held
// interstitial and shows the popup; hiding the page resets the popup.
TEST(OnlineGamePageTest, TheEndAsksForAnInterstitialAndHidingResetsThePopup) {
    test::PhoneWorld phone;
    phone.ads.interstitialAdID = "unit";
    OnlineGamePage* page = nullptr;
    Element* popup = nullptr;
    engine::ui::Instantiate(
        [&](Element& parent) -> Element& {
            Element& root = parent.CreateChild("online_game_page");
            page = &root.AddComponent<OnlineGamePage>();
            popup = &root.CreateChild("result_popup");
            popup->SetShown(false);
            auto& result = page->finishGamePopup;
            result.finishGamePopup = popup;
            result.winnerText = &popup->CreateChild("winner").AddComponent<Text>("");
            for (int k = 0; k < 2; ++k)
                result.playerScoresText.push_back(
                    &popup->CreateChild("score").AddComponent<Text>("0"));
            page->currentPlayerText = &root.CreateChild("current_player").AddComponent<Text>("");
            page->turnCueText = &root.CreateChild("turn_cue").AddComponent<Text>("");
            return root;
        },
        phone.ui.Root());
    ASSERT_NO_FATAL_FAILURE(phone.LoadFirstInterstitial());
    ASSERT_EQ(OnlineGamePage::Singleton(), page);

    page->finishGamePopup.winnerText->text = "YOU WIN";
    page->finishGamePopup.playerScoresText[0]->text = "70";
    page->GameFinish({});
    const auto& calls = phone.sdk->Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "interstitial1.Show()"), calls.end());
    EXPECT_TRUE(popup->IsShownSelf());
    // The answer to the last turn's question arrives after the result: nobody
    // is to move behind it.
    page->UpdateCurrentPlayerText("Purple");
    EXPECT_EQ(page->currentPlayerText->text, "");
    EXPECT_EQ(page->turnCueText->text, "");

    page->GetElement().SetShown(false);
    EXPECT_FALSE(popup->IsShownSelf());
    EXPECT_EQ(page->finishGamePopup.winnerText->text, "");
    EXPECT_EQ(page->finishGamePopup.playerScoresText[0]->text, "0");
    EXPECT_EQ(page->finishGamePopup.playerScoresText[1]->text, "0");
}

// The rival's held seat and the turn clock count down on the page's own
// clock from what the server said; the clock shows only its last 10 s.
TEST(OnlineGamePageTest, CountsDownTheRivalsSeatAndTheTurnClock) {
    engine::ManualClock clock;
    engine::World world{engine::World::Settings{.clock = &clock}};
    engine::World::Scope scope{world};
    auto& ui = world.EmplaceService<engine::ui::UiRoot>(world);
    OnlineGamePage* page = nullptr;
    engine::ui::Instantiate(
        [&](Element& parent) -> Element& {
            Element& root = parent.CreateChild("online_game_page");
            page = &root.AddComponent<OnlineGamePage>();
            page->connectionNoticeText = &root.CreateChild("notice").AddComponent<Text>("");
            page->turnClockText = &root.CreateChild("clock").AddComponent<Text>("");
            page->turnCueText = &root.CreateChild("cue").AddComponent<Text>("");
            page->turnCueBadge = &root.CreateChild("cue_badge").AddComponent<engine::ui::Image>();
            return root;
        },
        ui.Root());
    auto at = [&](double seconds) {
        clock.Advance(seconds);
        world.Step();
    };
    // The notice takes the turn cue's place on the line under the controls.
    auto cueShown = [&] {
        return page->turnCueText->GetElement().IsShownSelf() &&
               page->turnCueBadge->GetElement().IsShownSelf();
    };
    at(0.0);
    EXPECT_TRUE(cueShown());
    page->SetRivalAway(20);
    page->SetTurnClock(30, true);
    EXPECT_EQ(page->connectionNoticeText->text, "Rival reconnecting\u2026 20 s");
    EXPECT_FALSE(page->turnCueText->GetElement().IsShownSelf());
    EXPECT_FALSE(page->turnCueBadge->GetElement().IsShownSelf());
    EXPECT_EQ(page->turnClockText->text, "");
    at(5.5);
    EXPECT_EQ(page->connectionNoticeText->text, "Rival reconnecting\u2026 15 s");
    page->SetRivalAway(0);
    EXPECT_EQ(page->connectionNoticeText->text, "");
    EXPECT_TRUE(cueShown());
    at(15.0);
    EXPECT_EQ(page->turnClockText->text, "10 s");
    at(9.0);
    EXPECT_EQ(page->turnClockText->text, "1 s");
    // Paused (the turn player is away): it keeps its value.
    page->SetTurnClock(8, false);
    at(20.0);
    EXPECT_EQ(page->turnClockText->text, "8 s");
    page->SetTurnClock(2, true);
    at(2.5);
    EXPECT_EQ(page->turnClockText->text, "");
}

}  // namespace
}  // namespace ballfall
