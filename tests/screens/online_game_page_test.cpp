#include "screens/online_game_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "ads/ad_manager.h"
#include "engine/ads/scripted_ad_sdk.h"
#include "engine/clock.h"
#include "engine/ui/components.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"

namespace ballfall {
namespace {

using engine::ui::Element;
using engine::ui::Text;

// The page alone on a phone platform: the end of a game asks for the held
// interstitial and shows the popup; hiding the page resets the popup.
TEST(OnlineGamePageTest, TheEndAsksForAnInterstitialAndHidingResetsThePopup) {
    engine::ManualClock clock;
    engine::World world{engine::World::Settings{.phonePlatform = true, .clock = &clock}};
    engine::World::Scope scope{world};
    auto& ui = world.EmplaceService<engine::ui::UiRoot>(world);
    auto sdk = std::make_shared<engine::ads::ScriptedAdSdk>();
    ui.Root().CreateChild("ads").AddComponent<AdManager>(sdk).interstitialAdID = "unit";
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
            return root;
        },
        ui.Root());
    world.Step();  // the ad manager asks for its first interstitial
    ASSERT_NE(sdk->CompleteInterstitialLoad(true), nullptr);
    clock.Advance(0.1);
    world.Step();
    ASSERT_EQ(OnlineGamePage::Singleton(), page);

    page->finishGamePopup.winnerText->text = "YOU WIN";
    page->finishGamePopup.playerScoresText[0]->text = "70";
    page->GameFinish({});
    const auto& calls = sdk->Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "interstitial1.Show()"), calls.end());
    EXPECT_TRUE(popup->IsShownSelf());

    page->GetElement().SetShown(false);
    EXPECT_FALSE(popup->IsShownSelf());
    EXPECT_EQ(page->finishGamePopup.winnerText->text, "");
    EXPECT_EQ(page->finishGamePopup.playerScoresText[0]->text, "0");
    EXPECT_EQ(page->finishGamePopup.playerScoresText[1]->text, "0");
}

}  // namespace
}  // namespace ballfall
