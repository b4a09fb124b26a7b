#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/ads/ad_sdk.h"
#include "engine/routines.h"
#include "engine/ui/element.h"

namespace engine {
class World;
}

namespace ballfall {

// The one place that talks to the advertising SDK: it keeps at most one banner
// view and at most one interstitial, and offers static entry points to the
// pages (banner while the home page is visible, an interstitial at the end of
// a game). It lives for the whole run. Off a phone platform, or without an
// SDK, it removes itself and every entry point does nothing.
//
// SDK callbacks may arrive on any thread; they are posted to the world's main
// thread and reach the manager at the start of the next step.
class AdManager : public engine::ui::Component {
public:
    // The SDK of this platform; null when it has none (a desktop).
    explicit AdManager(std::shared_ptr<engine::ads::AdSdk> sdk);
    ~AdManager() override;

    // Placeholder test units and the sample keyword of every request: values
    // of our own that no ad network knows, so a test build never earns.
    static constexpr std::string_view TestBannerAdID = "ballfall-test-unit-banner";
    static constexpr std::string_view TestInterstitialAdID = "ballfall-test-unit-interstitial";
    static constexpr std::string_view SampleKeyword = "ballfall-casual-game";
    // How long a held interstitial that cannot be shown is kept before the
    // next show request replaces it.
    static constexpr float InterstitialRequestTimeOut = 10.0f;
    // How long the show routine waits for a held interstitial to be showable.
    static constexpr float InterstitialShowWait = 2.5f;
    // Delay of the automatic reload after a failed load destroyed a held one.
    static constexpr float InterstitialRetryDelay = 30.0f;

    // The live ad manager of the current world, or null.
    [[nodiscard]] static AdManager* Singleton();

    static void OnGetBannerAd() { GetBannerAd(); }
    static void OnShowBannerAd() { ShowBannerAd(); }
    static void OnHideBannerAd() { HideBannerAd(); }
    static void OnGetInterstitialAd() { GetInterstitialAd(); }
    // Whether an interstitial is held and can be shown.
    [[nodiscard]] static bool OnCheckInterstitialAd() { return CheckInterstitialAd(); }
    static void OnShowInterstitialAd() { ShowInterstitialAd(); }

protected:
    void OnCreated() override;
    void OnStart() override;
    void OnRemoved() override;
    void Update() override;

private:
    static constexpr float Never = std::numeric_limits<float>::infinity();

    static void GetBannerAd();
    static void ShowBannerAd();
    static void HideBannerAd();
    static void GetInterstitialAd();
    static bool CheckInterstitialAd();
    static void ShowInterstitialAd();
    // The Singleton when the program runs on a phone platform, else null.
    static AdManager* Guarded();

    void BannerAdLoad();
    void BannerViewLoadFailed(const engine::ads::AdError& error,
                              const std::weak_ptr<engine::ads::BannerView>& source);
    void InterstitialAdLoad();
    void InterstitialAdLoaded(std::shared_ptr<engine::ads::InterstitialAd> ad,
                              const std::optional<engine::ads::AdError>& error);
    engine::Routine InterstitialShowRoutine();

    [[nodiscard]] bool OnMobilePlatform() const;
    [[nodiscard]] float Now() const;

    std::shared_ptr<engine::ads::InterstitialAd> _interstitialAd;
    std::shared_ptr<engine::ads::BannerView> _bannerView;
    float _autoBannerAdRequestTime = Never;
    engine::RoutineHandle _interstitialShowRoutine;
    float _interstitialRequestTimeOutTime = 0.0f;
    float _autoInterstitialAdRequestTime = Never;

public:
    // Configured by the screen template; identifiers are trimmed at creation.
    std::string bannerAdID;
    std::string interstitialAdID;
    std::string rewardedAdID;
    // Use the test units when an identifier or the test device is missing.
    bool testMode = false;
    // Only whether it is empty matters; never passed to the SDK.
    std::string testDeviceID;
    engine::ads::AdPosition bannerPosition = engine::ads::AdPosition::Bottom;

private:
    engine::World& _world;
    std::shared_ptr<engine::ads::AdSdk> _sdk;
    // Lets posted SDK callbacks tell whether the manager still exists.
    std::shared_ptr<AdManager*> _alive;
    bool _removed = false;
    engine::RoutineHost _routines;
};

// A component for a test screen: its two controls ask for the advertisements.
class Test : public engine::ui::Component {
public:
    void LoadBanner() { AdManager::OnShowBannerAd(); }
    void LoadInterstitial() { AdManager::OnShowInterstitialAd(); }
};

}  // namespace ballfall
