/*
 * Checks how screens follow the UI tree: which page registry stays in charge when a second one
 * appears, and how the home page's visibility drives the banner ad. Each test builds elements
 * under a world's UI root, attaches the component and changes the tree. It then reads the result
 * from the component, the ad SDK's recorded calls or the world's log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "screens/home_page.h"
#include "screens/page_accessor.h"
#include "support/offline_scene.h"
#include "support/phone_world.h"

namespace ballfall {
namespace {

using engine::ui::Element;

TEST(PageAccessorTest, ASecondRegistryRemovesOnlyItsOwnComponent) {
    test::OfflineWorld client;
    Element& first = client.ui.Root().CreateChild("pages");
    PageAccessor& live = first.AddComponent<PageAccessor>();
    live.pagesList.push_back(Pages{"OnlineLobby", &first});
    EXPECT_EQ(PageAccessor::Singleton(), &live);

    Element& second = engine::ui::Instantiate(
        [](Element& parent) -> Element& {
            Element& element = parent.CreateChild("more_pages");
            element.AddComponent<PageAccessor>();
            return element;
        },
        client.ui.Root());
    // The earlier registry stays the singleton and keeps its list. The newcomer loses its
    // component, but the element that carried it stays in the tree.
    EXPECT_EQ(PageAccessor::Singleton(), &live);
    EXPECT_EQ(second.GetComponent<PageAccessor>(), nullptr);
    EXPECT_FALSE(second.IsRemoved());
    EXPECT_EQ(live.FindPage("OnlineLobby"), &first);
    EXPECT_EQ(live.FindPage("onlinelobby"), nullptr);  // names are exact
}

TEST(HomePageTest, TheBannerIsShownExactlyWhileTheHomePageIsVisible) {
    test::PhoneWorld phone;
    phone.ads.bannerAdID = "banner-unit";
    Element& other = phone.ui.Root().CreateChild("lobby");
    Element& home = phone.ui.Root().CreateChild("home");
    home.SetShown(false);
    home.AddComponent<HomePage>();
    phone.world.Step();
    const auto& sdk = phone.sdk;

    // Counts one exact call over the whole recording, so callers compare it before and after a
    // step.
    const auto count = [&](const std::string& call) {
        return std::count(sdk->Calls().begin(), sdk->Calls().end(), call);
    };
    // The second round shows that returning home shows the same banner again: each round adds one
    // Show and one Hide, yet the banner count after both is still 1.
    for (int round = 1; round <= 2; ++round) {
        const auto shows = count("banner1.Show()");
        home.SetShown(true);
        other.SetShown(false);
        ASSERT_NE(sdk->LastBanner(), nullptr);
        EXPECT_TRUE(sdk->LastBanner()->IsShown());
        EXPECT_EQ(count("banner1.Show()"), shows + 1);
        const auto hides = count("banner1.Hide()");
        home.SetShown(false);
        other.SetShown(true);
        EXPECT_FALSE(sdk->LastBanner()->IsShown());
        EXPECT_EQ(count("banner1.Hide()"), hides + 1);
    }
    EXPECT_EQ(sdk->BannerCount(), 1u);
}

TEST(HomePageTest, OpenLeaderboardOnlyLogs) {
    test::OfflineWorld client;
    HomePage& home = client.ui.Root().CreateChild("home").AddComponent<HomePage>();
    home.OpenLeaderboard();
    EXPECT_TRUE(client.world.HasLogged(engine::LogLevel::Info, "Open leader board"));
}

}  // namespace
}  // namespace ballfall
