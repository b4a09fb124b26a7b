/*
 * Checks the ad manager against a scripted ad SDK that records calls as text and lets a test
 * decide when a load succeeds or fails. A test builds a world on a manual clock, creates the
 * manager from a template, drives it through its static entry points and compares the recorded
 * calls. Load results reach the manager only in the next world step, so a test completes or fails
 * a load first and steps afterwards. Taking the calls also clears them, so a comparison covers
 * what happened since the last one.
 */
#include "ads/ad_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/ads/scripted_ad_sdk.h"
#include "engine/clock.h"
#include "engine/ui/ui_root.h"
#include "engine/world.h"

namespace ballfall {
namespace {

using engine::ads::AdError;
using engine::ads::AdPosition;
using engine::ads::ScriptedAdSdk;
using Calls = std::vector<std::string>;

// The defaults give each format its own unit name, so a recorded call shows which format it was
// made for.
struct AdConfig {
    std::string bannerAdID = "banner-unit";
    std::string interstitialAdID = "interstitial-unit";
    std::string rewardedAdID = "rewarded-unit";
    bool testMode = false;
    std::string testDeviceID;
    AdPosition bannerPosition = AdPosition::Bottom;
};

const std::string Keyword(AdManager::SampleKeyword);
const std::string TestBanner(AdManager::TestBannerAdID);
const std::string TestInterstitial(AdManager::TestInterstitialAdID);

// Must match the scripted SDK's own spelling of the call, since the tests compare whole strings.
std::string LoadInterstitialCall(const std::string& unit) {
    return "LoadInterstitial(" + unit + ", [" + Keyword + "])";
}

// One client world on a manual clock with a UI tree and a scripted SDK.
class AdWorld {
public:
    explicit AdWorld(bool phone, bool withSdk = true)
        : world(
              engine::World::Settings{.phonePlatform = phone, .clock = &clock, .recordLog = true}),
          sdk(withSdk ? std::make_shared<ScriptedAdSdk>() : nullptr) {}

    // Creates an ad manager from a template that configures it, as the screen
    // configuration does.
    AdManager& Create(const AdConfig& config = {}) {
        AdManager* created = nullptr;
        engine::ui::Instantiate(
            [&](engine::ui::Element& parent) -> engine::ui::Element& {
                engine::ui::Element& element = parent.CreateChild("ads");
                auto& manager = element.AddComponent<AdManager>(sdk);
                manager.bannerAdID = config.bannerAdID;
                manager.interstitialAdID = config.interstitialAdID;
                manager.rewardedAdID = config.rewardedAdID;
                manager.testMode = config.testMode;
                manager.testDeviceID = config.testDeviceID;
                manager.bannerPosition = config.bannerPosition;
                created = &manager;
                return element;
            },
            ui.Root());
        return *created;
    }

    // The clock moves before the world steps, so the frame already sees the new time.
    void Step(double seconds = 0.1) {
        clock.Advance(seconds);
        world.Step();
    }
    // Steps in frames of 0.1 s.
    void Run(double seconds) {
        // Adding 0.5 rounds to the nearest frame, because the cast alone cuts off: 2.6 - 0.1 gives
        // 25 frames even if the product lands just under 25. A time of 0 runs no frame.
        for (int frames = static_cast<int>(seconds * 10.0 + 0.5); frames > 0; --frames) Step();
    }

    // Needs an SDK; a world made with withSdk = false has a null pointer here.
    Calls TakeCalls() {
        Calls calls = sdk->Calls();
        sdk->ClearCalls();
        return calls;
    }

    // The order of these members matters. The clock comes before the world that holds its address,
    // so it is built first and destroyed last, and scope and ui both need a finished world.
    engine::ManualClock clock;
    engine::World world;
    engine::World::Scope scope{world};
    engine::ui::UiRoot& ui = world.EmplaceService<engine::ui::UiRoot>(world);
    std::shared_ptr<ScriptedAdSdk> sdk;
};

// A phone world whose ad manager has run its first frame and asked for the
// first interstitial.
class AdManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = &ads.Create();
        ads.Step();
        // Emptying the record here lets the tests start from a clean list, while the interstitial
        // load itself is still pending in the SDK.
        ASSERT_EQ(ads.TakeCalls(),
                  (Calls{"Initialize()", LoadInterstitialCall("interstitial-unit")}));
    }

    // Completes the first load at 1 s of real time and lets it arrive.
    std::shared_ptr<ScriptedAdSdk::Interstitial> HoldInterstitial(bool canShow) {
        // Setting 0.9 s and stepping by 0.1 s makes the load arrive at exactly 1.0 s, whatever ran
        // before. The age tests count from this moment, so they can probe the ten second limit
        // exactly.
        ads.clock.Set(engine::SecondsToMicros(0.9));
        auto ad = ads.sdk->CompleteInterstitialLoad(canShow);
        ads.Step();
        EXPECT_EQ(ads.world.RealTimeSinceStartup(), 1.0);
        return ad;
    }

    AdWorld ads{true};
    AdManager* manager = nullptr;
};

TEST(AdManagerPlatformTest, WithoutAPhoneSdkItRemovesItselfAndEveryEntryPointDoesNothing) {
    struct Case {
        const char* name;
        bool phone;
        bool withSdk;
    };
    // Either lack is enough: a desktop with an SDK, or a phone without one. Test mode is on to
    // show that it does not bring the manager back.
    for (const Case& c : {Case{"desktop", false, true}, Case{"phone without sdk", true, false}}) {
        SCOPED_TRACE(c.name);
        AdWorld ads(c.phone, c.withSdk);
        AdConfig config;
        config.testMode = true;
        AdManager& manager = ads.Create(config);
        // The removal is already visible when Create returns, before any frame. The reference is
        // not used after the steps below, because by then the element has left the tree.
        EXPECT_TRUE(manager.GetElement().IsRemoved());
        ads.Step();
        AdManager::OnGetBannerAd();
        AdManager::OnShowBannerAd();
        AdManager::OnHideBannerAd();
        AdManager::OnGetInterstitialAd();
        AdManager::OnShowInterstitialAd();
        EXPECT_FALSE(AdManager::OnCheckInterstitialAd());
        ads.Run(1.0);
        EXPECT_EQ(AdManager::Singleton(), nullptr);
        EXPECT_TRUE(ads.ui.Root().Children().empty());
        if (ads.sdk) {
            EXPECT_TRUE(ads.sdk->Calls().empty());
        }
    }
}

// Both managers exist before the first step, yet the SDK is initialised once and one interstitial
// is requested, so the second never gets as far as the SDK.
TEST(AdManagerLifetimeTest, ASecondManagerRemovesItselfAndTheFirstStaysTheSingleton) {
    AdWorld ads(true);
    AdManager& first = ads.Create();
    AdManager& second = ads.Create();
    EXPECT_TRUE(first.GetElement().IsPersistent());
    EXPECT_TRUE(second.GetElement().IsRemoved());
    ads.Step();
    EXPECT_EQ(AdManager::Singleton(), &first);
    EXPECT_EQ(ads.TakeCalls(), (Calls{"Initialize()", LoadInterstitialCall("interstitial-unit")}));
}

TEST_F(AdManagerTest, FirstShowBannerCreatesLoadsHidesAndShowsTheBanner) {
    AdManager::OnHideBannerAd();  // before any banner exists
    EXPECT_TRUE(ads.TakeCalls().empty());

    AdManager::OnShowBannerAd();
    // The new banner is hidden between loading and showing. A later show finds the banner and adds
    // just a Show(), which is why the count stays at 1.
    EXPECT_EQ(ads.TakeCalls(),
              (Calls{"CreateBannerView(banner-unit, 320x50, Bottom) -> banner1",
                     "banner1.SubscribeLoadFailed()", "banner1.LoadAd([" + Keyword + "])",
                     "banner1.Hide()", "banner1.Show()"}));
    EXPECT_TRUE(ads.sdk->LastBanner()->IsShown());

    AdManager::OnHideBannerAd();
    AdManager::OnShowBannerAd();
    EXPECT_EQ(ads.TakeCalls(), (Calls{"banner1.Hide()", "banner1.Show()"}));
    EXPECT_EQ(ads.sdk->BannerCount(), 1u);
}

TEST_F(AdManagerTest, ABannerLoadFailureLogsAndDropsTheBannerUntilTheNextShow) {
    AdManager::OnShowBannerAd();
    ads.TakeCalls();
    ads.sdk->LastBanner()->FailLoad(AdError{3, "No fill"});
    EXPECT_TRUE(ads.TakeCalls().empty());  // reaches the manager at the next step

    ads.Step();
    EXPECT_TRUE(
        ads.world.HasLogged(engine::LogLevel::Info, "Banner ad failed to load: code 3: No fill"));
    EXPECT_EQ(ads.TakeCalls(), (Calls{"banner1.Destroy()"}));

    // A dropped banner is not loaded again by itself, however long the wait; a dropped
    // interstitial is, after 30 s. Hiding must not create a banner either.
    ads.Run(60.0);
    AdManager::OnHideBannerAd();
    EXPECT_TRUE(ads.TakeCalls().empty());  // nothing asked for a new banner

    AdManager::OnShowBannerAd();
    EXPECT_EQ(ads.sdk->BannerCount(), 2u);
    EXPECT_EQ(ads.TakeCalls().back(), "banner2.Show()");
}

TEST_F(AdManagerTest, ALateFailureOfAReplacedBannerLeavesTheNewOne) {
    AdManager::OnShowBannerAd();
    auto first = ads.sdk->LastBanner();
    first->FailLoad(AdError{0, "Internal error"});
    AdManager::OnGetBannerAd();  // replaces the banner before the failure arrives
    // Clears the calls of the replacement, so the empty list after the step proves that the old
    // banner's failure did not destroy banner2.
    ads.TakeCalls();
    ads.Step();
    // Destroyed by the replacement, not by its failure, which arrives later and no longer concerns
    // the held banner.
    EXPECT_TRUE(first->IsDestroyed());
    EXPECT_TRUE(ads.TakeCalls().empty());
    AdManager::OnShowBannerAd();
    EXPECT_EQ(ads.TakeCalls(), (Calls{"banner2.Show()"}));
}

TEST_F(AdManagerTest, AHeldShowableInterstitialIsShownAtOnceAndStaysHeld) {
    auto ad = HoldInterstitial(true);
    EXPECT_TRUE(AdManager::OnCheckInterstitialAd());
    AdManager::OnShowInterstitialAd();
    EXPECT_EQ(ads.TakeCalls(), (Calls{"interstitial1.Show()"}));
    // The show took place inside the request, without a step, so no routine is left waiting.
    EXPECT_EQ(ads.world.Routines().LiveCount(), 0u);
    AdManager::OnGetInterstitialAd();  // a showable one is kept, not reloaded
    EXPECT_TRUE(ads.TakeCalls().empty());

    AdManager::OnShowInterstitialAd();  // the SDK still says it can be shown
    EXPECT_EQ(ad->ShowCount(), 2);
    // The check asks the ad afresh each time; it does not remember the answer from the load.
    ad->canShow = false;
    EXPECT_FALSE(AdManager::OnCheckInterstitialAd());
}

TEST_F(AdManagerTest, AShowRequestBeforeTheFirstLoadStartsASecondLoadAndTheLastSuccessWins) {
    AdManager::OnShowInterstitialAd();
    // The load from SetUp is still pending and nothing is held, so the request starts another load
    // instead of waiting for the first. It also ends there: neither ad is shown when it arrives,
    // and a new request is needed.
    EXPECT_EQ(ads.TakeCalls(), (Calls{LoadInterstitialCall("interstitial-unit")}));
    EXPECT_EQ(ads.sdk->PendingInterstitialLoads(), 2u);
    EXPECT_EQ(ads.world.Routines().LiveCount(), 0u);

    auto first = ads.sdk->CompleteInterstitialLoad(true);
    auto second = ads.sdk->CompleteInterstitialLoad(true);
    // Both results arrive in this one step, in the order they were completed, so the second ad
    // replaces the first.
    ads.Step();
    EXPECT_TRUE(first->IsDestroyed());  // the replaced one is released
    AdManager::OnShowInterstitialAd();
    EXPECT_EQ(second->ShowCount(), 1);
}

// A held interstitial that cannot be shown, asked for `age` seconds after it loaded.
struct HeldAgeCase {
    float age;
    bool replaced;
};
// Lets GoogleTest print a readable parameter instead of the bytes of the struct.
void PrintTo(const HeldAgeCase& c, std::ostream* out) { *out << "held " << c.age << " s"; }

class HeldInterstitialAgeTest : public AdManagerTest,
                                public ::testing::WithParamInterface<HeldAgeCase> {};

// The ad is held but not showable in each case, so its age alone decides. A younger one is kept
// and a routine waits for it; an older one is destroyed and a new load starts.
TEST_P(HeldInterstitialAgeTest, IsKeptForTheRoutineOrReplacedOnceTenSecondsOld) {
    auto ad = HoldInterstitial(false);
    // One long step, so the age is exactly the parameter. The float values used are exact in
    // binary, which matters for the 10.0 case.
    ads.Step(GetParam().age);
    AdManager::OnShowInterstitialAd();
    if (GetParam().replaced) {
        EXPECT_EQ(ads.TakeCalls(),
                  (Calls{"interstitial1.Destroy()", LoadInterstitialCall("interstitial-unit")}));
        EXPECT_EQ(ads.world.Routines().LiveCount(), 0u);  // ended at its first step: nothing held
        EXPECT_FALSE(AdManager::OnCheckInterstitialAd());
    } else {
        EXPECT_TRUE(ads.TakeCalls().empty());
        EXPECT_EQ(ads.world.Routines().LiveCount(), 1u);
    }
}

// The limit is inclusive: 9.5 s still keeps the ad, 10.0 s already replaces it.
INSTANTIATE_TEST_SUITE_P(Ages, HeldInterstitialAgeTest,
                         ::testing::Values(HeldAgeCase{4.0f, false}, HeldAgeCase{9.5f, false},
                                           HeldAgeCase{10.0f, true}, HeldAgeCase{12.0f, true}));

// A held interstitial, not showable when asked for 4 s after its load, that
// becomes showable `showableAfter` seconds later.
struct PollCase {
    double showableAfter;
    bool shown;
};
void PrintTo(const PollCase& c, std::ostream* out) {
    *out << "showable after " << c.showableAfter << " s";
}

class ShowRoutineTest : public AdManagerTest, public ::testing::WithParamInterface<PollCase> {};

// The request comes at an age of 4 s, well below the ten second limit, so the ad is kept and the
// routine polls it. In the longest case the ad is 9 s old at the end.
TEST_P(ShowRoutineTest, PollsEveryFrameForTwoAndAHalfSeconds) {
    auto ad = HoldInterstitial(false);
    ads.Step(4.0);
    AdManager::OnShowInterstitialAd();
    EXPECT_EQ(ads.world.Routines().LiveCount(), 1u);
    // Stops one frame short, so that the step after canShow is set falls exactly showableAfter
    // seconds after the request. For 0.1 this runs no frame at all.
    ads.Run(GetParam().showableAfter - 0.1);
    ad->canShow = true;
    ads.Step();
    EXPECT_EQ(ad->ShowCount(), GetParam().shown ? 1 : 0);
    // The routine is gone in both outcomes, after showing or after giving up. Giving up neither
    // destroys the ad nor starts a load, hence the empty call list.
    EXPECT_EQ(ads.world.Routines().LiveCount(), 0u);
    EXPECT_EQ(ads.TakeCalls(), GetParam().shown ? Calls{"interstitial1.Show()"} : Calls{});
}

// The frame at 2.6 s still shows the ad and the one at 2.7 s does not: the routine takes one last
// look in the frame after its 2.5 s have passed.
INSTANTIATE_TEST_SUITE_P(Delays, ShowRoutineTest,
                         ::testing::Values(PollCase{0.1, true}, PollCase{1.0, true},
                                           PollCase{2.5, true}, PollCase{2.6, true},
                                           PollCase{2.7, false}, PollCase{5.0, false}));

TEST_F(AdManagerTest, ANewShowRequestRestartsTheRoutine) {
    auto ad = HoldInterstitial(false);
    ads.Step(4.0);
    AdManager::OnShowInterstitialAd();
    ads.Run(2.0);
    AdManager::OnShowInterstitialAd();  // stops the first routine and waits 2.5 s again
    EXPECT_EQ(ads.world.Routines().LiveCount(), 1u);
    // The ad becomes showable 4.1 s after the first request but 2.1 s after the second. Only a
    // restarted wait is still alive then, and a show count of 1 means that the first routine did
    // not show it too.
    ads.Run(2.0);
    ad->canShow = true;
    ads.Step();
    EXPECT_EQ(ad->ShowCount(), 1);
    EXPECT_EQ(ads.world.Routines().LiveCount(), 0u);
}

TEST_F(AdManagerTest, AFailedLoadLogsAndSchedulesAReloadOnlyWhenItDroppedAHeldOne) {
    ASSERT_TRUE(ads.sdk->FailInterstitialLoad(AdError{2, "Network error"}));
    ads.Step();
    EXPECT_TRUE(ads.world.HasLogged(engine::LogLevel::Info,
                                    "Interstitial ad failed to load: code 2: Network error"));
    // Longer than the 30 s reload delay, so a scheduled reload would have shown up.
    ads.Run(31.0);
    EXPECT_TRUE(ads.TakeCalls().empty());  // nothing held was dropped: no automatic reload

    // Two loads pending; the first succeeds, the second fails while it is held.
    AdManager::OnShowInterstitialAd();
    // With nothing held, each request starts its own load, which gives the two pending ones.
    AdManager::OnShowInterstitialAd();
    ads.TakeCalls();
    ads.sdk->CompleteInterstitialLoad(true);
    ads.Step();
    ads.sdk->FailInterstitialLoad(AdError{2, "Network error"});
    ads.Step();
    EXPECT_EQ(ads.TakeCalls(), (Calls{"interstitial1.Destroy()"}));
    EXPECT_FALSE(AdManager::OnCheckInterstitialAd());
    // The 30 s count from the step that delivered the failure: 299 frames pass without a call, and
    // the 300th makes the load.
    ads.Run(29.9);
    EXPECT_TRUE(ads.TakeCalls().empty());
    ads.Run(0.1);
    EXPECT_EQ(ads.TakeCalls(), (Calls{LoadInterstitialCall("interstitial-unit")}));
}

TEST_F(AdManagerTest, ALoadResultFromAnotherThreadReachesTheManagerAtTheNextStep) {
    std::thread sdkThread([&] { ads.sdk->CompleteInterstitialLoad(true); });
    // The join guarantees that the result has been handed over before the check, so the false
    // below comes from waiting for the step and not from a slow thread.
    sdkThread.join();
    EXPECT_FALSE(AdManager::OnCheckInterstitialAd());
    ads.Step();
    EXPECT_TRUE(AdManager::OnCheckInterstitialAd());
}

TEST_F(AdManagerTest, LoadsArrivingAfterTheManagerIsGoneAreReleased) {
    AdManager::OnShowBannerAd();
    // The load from SetUp is still pending here, so its result arrives when there is no manager to
    // hold it. The ad must then be destroyed, or nobody would release it.
    manager->GetElement().Remove();
    ads.Step();
    EXPECT_EQ(AdManager::Singleton(), nullptr);
    EXPECT_TRUE(ads.sdk->LastBanner()->IsDestroyed());
    auto ad = ads.sdk->CompleteInterstitialLoad(true);
    ads.Step();
    EXPECT_TRUE(ad->IsDestroyed());
}

TEST_F(AdManagerTest, TheTestScreenControlsAskForBothAdvertisements) {
    // The namespace is needed: inside a TEST_F body the plain name Test means the GoogleTest base
    // class.
    auto& screen = ads.ui.Root().CreateChild("test").AddComponent<ballfall::Test>();
    screen.LoadInterstitial();
    screen.LoadBanner();
    const Calls calls = ads.TakeCalls();
    EXPECT_EQ(calls.front(), LoadInterstitialCall("interstitial-unit"));
    EXPECT_EQ(calls.back(), "banner1.Show()");
}

// Which unit each format uses for a configuration; an empty expectation means
// the format is disabled.
struct UnitCase {
    const char* name;
    AdConfig config;
    std::string banner;
    std::string interstitial;
};
void PrintTo(const UnitCase& c, std::ostream* out) { *out << c.name; }

class UnitSelectionTest : public ::testing::TestWithParam<UnitCase> {};

// Compares the calls up to the creation of the banner, which is where the chosen unit names
// appear.
TEST_P(UnitSelectionTest, PicksTheConfiguredOrTheTestUnit) {
    const UnitCase& c = GetParam();
    AdWorld ads(true);
    AdManager& manager = ads.Create(c.config);
    ads.Step();
    AdManager::OnShowBannerAd();
    Calls expected = {"Initialize()"};
    if (!c.interstitial.empty()) expected.push_back(LoadInterstitialCall(c.interstitial));
    if (!c.banner.empty()) {
        expected.push_back("CreateBannerView(" + c.banner + ", 320x50, TopRight) -> banner1");
    }
    Calls calls = ads.TakeCalls();
    if (calls.size() > expected.size())
        calls.resize(expected.size());  // the rest of the banner load
    EXPECT_EQ(calls, expected);
    // The rewarded id is trimmed like the others but is not swapped for a test unit, even in test
    // mode.
    EXPECT_EQ(manager.rewardedAdID, "rewarded");
}

// The rewarded id carries blanks on purpose, so that each case also checks its trimming.
AdConfig Config(std::string banner, std::string interstitial, bool testMode, std::string device) {
    return AdConfig{.bannerAdID = std::move(banner),
                    .interstitialAdID = std::move(interstitial),
                    .rewardedAdID = " rewarded\t",
                    .testMode = testMode,
                    .testDeviceID = std::move(device),
                    .bannerPosition = AdPosition::TopRight};
}

// In test mode a missing device id switches both formats to the test units. With a device id each
// format falls back alone: TestModeMixed keeps "b" and replaces only the empty interstitial. Ids
// are trimmed before these choices, so a blank device counts as missing. The names become parts of
// test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Configurations, UnitSelectionTest,
    ::testing::Values(
        UnitCase{"Configured", Config("b", "i", false, ""), "b", "i"},
        UnitCase{"MissingIdsDisable", Config("", "", false, "device"), "", ""},
        UnitCase{"TestModeWithEverythingSet", Config("b", "i", true, "device"), "b", "i"},
        UnitCase{"TestModeWithoutDevice", Config("b", "i", true, ""), TestBanner, TestInterstitial},
        UnitCase{"TestModeWithoutIds", Config("", "", true, "device"), TestBanner,
                 TestInterstitial},
        UnitCase{"TestModeMixed", Config("b", "", true, "device"), "b", TestInterstitial},
        UnitCase{"Trimmed", Config("  b \t", "\ni ", false, ""), "b", "i"},
        UnitCase{"BlankDeviceTrimsToEmpty", Config("b", "i", true, "   "), TestBanner,
                 TestInterstitial}),
    [](const ::testing::TestParamInfo<UnitCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace ballfall
