/*
 * Loads, holds and shows the advertisements of a phone build. The static entry points look up the
 * current world's manager through one guard and silently do nothing when it finds none. A banner
 * view exists as soon as it is created, so it can be shown straight away, while an interstitial
 * arrives later through a callback and may need a short wait before it can be shown. SDK callbacks
 * only post work to the main thread, where the held ads, deadlines and removed flag are changed.
 * An ad that is replaced, fails or arrives too late gets an explicit Destroy.
 */
#include "ads/ad_manager.h"

#include <utility>

#include "engine/log.h"
#include "engine/world.h"

namespace ballfall {

namespace {

using engine::ads::AdError;
using engine::ads::AdRequest;
using engine::ads::AdSize;
using engine::ads::BannerView;
using engine::ads::InterstitialAd;

void Trim(std::string& text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    // A non-space character was found above, so this search succeeds too. For " ab " first is 1
    // and last is 2, which keeps 2 - 1 + 1 = 2 characters.
    const auto last = text.find_last_not_of(space);
    text = text.substr(first, last - first + 1);
}

AdRequest SampleRequest() {
    AdRequest request;
    request.AddKeyword(std::string(AdManager::SampleKeyword));
    return request;
}

}  // namespace

// Binds to the world that is current at construction, so one must be current here and must outlive
// the manager. Callbacks hold weak copies of _alive, which expire when the manager is destroyed.
AdManager::AdManager(std::shared_ptr<engine::ads::AdSdk> sdk)
    : _world(engine::World::Current()),
      _sdk(std::move(sdk)),
      _alive(std::make_shared<AdManager*>(this)) {}

// Repeats the release done in OnRemoved for a manager destroyed without that call. After OnRemoved
// both pointers are null, so no ad is destroyed twice.
AdManager::~AdManager() {
    _world.ClearSingleton(this);
    if (_interstitialAd) _interstitialAd->Destroy();
    if (_bannerView) _bannerView->Destroy();
}

AdManager* AdManager::Singleton() { return engine::CurrentSingleton<AdManager>(); }

bool AdManager::OnMobilePlatform() const { return _world.IsPhonePlatform() && _sdk != nullptr; }

float AdManager::Now() const { return static_cast<float>(_world.RealTimeSinceStartup()); }

void AdManager::OnCreated() {
    if (!OnMobilePlatform()) GetElement().Remove();
    AdManager* live = _world.GetSingleton<AdManager>();
    // The first manager keeps the role. A duplicate removes its own element and leaves the
    // registered one untouched.
    if (live && live != this) {
        GetElement().Remove();
    } else {
        _world.SetSingleton(this);
        GetElement().SetPersistent(true);
    }
    // An identifier made only of whitespace becomes empty here, and the load methods treat empty
    // as not configured.
    Trim(bannerAdID);
    Trim(interstitialAdID);
    Trim(rewardedAdID);
    Trim(testDeviceID);
}

void AdManager::OnStart() {
    if (GetElement().IsRemoved() || !OnMobilePlatform() || Singleton() != this) return;
    _sdk->Initialize([] {});
    // Loading takes time, so one interstitial is requested ahead of the first show. A banner is
    // created only on demand.
    GetInterstitialAd();
}

void AdManager::OnRemoved() {
    // Callbacks already posted can still run until the object is destroyed; this flag makes
    // InterstitialAdLoaded release a late ad instead of keeping it.
    _removed = true;
    // The show routine reads _interstitialAd, so it is stopped before the ads go.
    _routines.StopAll();
    _world.ClearSingleton(this);
    // Nothing can show or hide these once the manager is gone.
    if (_interstitialAd) std::exchange(_interstitialAd, nullptr)->Destroy();
    if (_bannerView) std::exchange(_bannerView, nullptr)->Destroy();
}

void AdManager::Update() {
    if (_removed) return;
    const float now = Now();
    // Never is infinity, so this stays false until a real time is set. Resetting before the call
    // makes each request fire once.
    if (now >= _autoBannerAdRequestTime) {
        _autoBannerAdRequestTime = Never;
        GetBannerAd();
    }
    if (now >= _autoInterstitialAdRequestTime) {
        _autoInterstitialAdRequestTime = Never;
        GetInterstitialAd();
    }
}

// Looks the manager up again on every call, so callers hold no pointer that could go stale. The
// world's platform is tested first; OnMobilePlatform then adds the check for an SDK.
AdManager* AdManager::Guarded() {
    engine::World* world = engine::World::TryCurrent();
    if (!world || !world->IsPhonePlatform()) return nullptr;
    AdManager* manager = world->GetSingleton<AdManager>();
    return manager && manager->OnMobilePlatform() ? manager : nullptr;
}

void AdManager::GetBannerAd() {
    if (AdManager* manager = Guarded()) manager->BannerAdLoad();
}

void AdManager::ShowBannerAd() {
    AdManager* manager = Guarded();
    if (!manager) return;
    if (!manager->_bannerView) {
        manager->BannerAdLoad();
        // Still null when no identifier is configured outside test mode, or when the SDK returned
        // no view.
        if (!manager->_bannerView) return;
    }
    manager->_bannerView->Show();
}

void AdManager::HideBannerAd() {
    AdManager* manager = Guarded();
    if (manager && manager->_bannerView) manager->_bannerView->Hide();
}

void AdManager::GetInterstitialAd() {
    if (AdManager* manager = Guarded()) manager->InterstitialAdLoad();
}

bool AdManager::CheckInterstitialAd() {
    AdManager* manager = Guarded();
    return manager && manager->_interstitialAd && manager->_interstitialAd->CanShowAd();
}

void AdManager::ShowInterstitialAd() {
    AdManager* manager = Guarded();
    if (!manager) return;
    if (!manager->_interstitialAd) {
        // Loading takes time, so this request usually shows nothing.
        manager->InterstitialAdLoad();
        if (!manager->_interstitialAd) return;
    }
    // Ends an earlier wait, so at most one routine is trying to show the ad.
    manager->_interstitialShowRoutine.Stop();
    manager->_interstitialShowRoutine = {};
    if (manager->_interstitialAd->CanShowAd()) {
        manager->_interstitialAd->Show();
        return;
    }
    // The time limit is set when an ad arrives: one loaded at 50 is only waited for until 60, and
    // from then on a show request replaces it.
    if (manager->Now() >= manager->_interstitialRequestTimeOutTime) manager->InterstitialAdLoad();
    manager->_interstitialShowRoutine =
        manager->_routines.Start(manager->InterstitialShowRoutine());
}

void AdManager::BannerAdLoad() {
    if (!OnMobilePlatform() || (!testMode && bannerAdID.empty())) return;
    // Unlike an interstitial, a held banner is always replaced. Clearing the member before Destroy
    // keeps it from pointing at a dead view.
    if (_bannerView) std::exchange(_bannerView, nullptr)->Destroy();

    // In test mode the real unit is used only if both the identifier and the test device are set;
    // with either one empty the test unit is used.
    const std::string_view unitId =
        testMode && (bannerAdID.empty() || testDeviceID.empty()) ? TestBannerAdID : bannerAdID;
    _bannerView = _sdk->CreateBannerView(unitId, AdSize::Banner(), bannerPosition);
    if (!_bannerView) return;
    const AdRequest request = SampleRequest();
    // Subscribed before LoadAd so that an early failure is not missed. The weak pointers keep
    // neither manager nor view alive, and the manager is reached only inside the posted task.
    _bannerView->SubscribeLoadFailed([world = &_world, alive = std::weak_ptr(_alive),
                                      source = std::weak_ptr(_bannerView)](const AdError& error) {
        world->PostToMainThread([alive, source, error] {
            if (auto self = alive.lock()) (*self)->BannerViewLoadFailed(error, source);
        });
    });
    _bannerView->LoadAd(request);
    _bannerView->Hide();  // only ShowBannerAd shows it
}

void AdManager::BannerViewLoadFailed(const AdError& error,
                                     const std::weak_ptr<BannerView>& source) {
    engine::Log::Info("Banner ad failed to load: {}", error.ToString());
    // A failure of a view that has since been replaced must not drop the new one.
    if (_bannerView && source.lock() == _bannerView) std::exchange(_bannerView, nullptr)->Destroy();
}

void AdManager::InterstitialAdLoad() {
    if (!OnMobilePlatform() || (!testMode && interstitialAdID.empty())) return;
    if (_interstitialAd) {
        // A showable ad is kept and no request is made. Nothing records a load in progress, so two
        // can overlap; InterstitialAdLoaded settles which result is held.
        if (_interstitialAd->CanShowAd()) return;
        _interstitialAd->Destroy();
    }
    _interstitialAd = nullptr;

    const AdRequest request = SampleRequest();
    const std::string_view unitId = testMode && (testDeviceID.empty() || interstitialAdID.empty())
                                        ? TestInterstitialAdID
                                        : interstitialAdID;
    _sdk->LoadInterstitial(
        unitId, request,
        [world = &_world, alive = std::weak_ptr(_alive)](std::shared_ptr<InterstitialAd> ad,
                                                         std::optional<AdError> error) {
            world->PostToMainThread([alive, ad = std::move(ad), error = std::move(error)] {
                if (auto self = alive.lock()) {
                    (*self)->InterstitialAdLoaded(ad, error);
                } else if (ad) {
                    // With the manager gone nobody would own this ad, so it is released here.
                    ad->Destroy();
                }
            });
        });
}

void AdManager::InterstitialAdLoaded(std::shared_ptr<InterstitialAd> ad,
                                     const std::optional<AdError>& error) {
    if (_removed) {
        if (ad) ad->Destroy();
        return;
    }
    if (ad && !error) {
        // The last success wins; the one it replaces is released.
        if (_interstitialAd && _interstitialAd != ad) _interstitialAd->Destroy();
        _interstitialAd = std::move(ad);
        // Starts the period during which ShowInterstitialAd waits for this ad rather than
        // replacing it.
        _interstitialRequestTimeOutTime = Now() + InterstitialRequestTimeOut;
        return;
    }
    engine::Log::Info("Interstitial ad failed to load: {}",
                      error ? error->ToString() : std::string("no advertisement"));
    if (ad) ad->Destroy();
    // A load empties the slot before it starts, so an ad held here came from an overlapping
    // request. It is dropped too, and Update reloads later: a failure at 100 retries at 130. With
    // nothing held, no retry is scheduled.
    if (_interstitialAd) {
        std::exchange(_interstitialAd, nullptr)->Destroy();
        _autoInterstitialAdRequestTime = Now() + InterstitialRetryDelay;
    }
}

engine::Routine AdManager::InterstitialShowRoutine() {
    const float deadline = Now() + InterstitialShowWait;
    for (;;) {
        // Checked anew each frame, because a load or a failure may clear the held ad during the
        // wait.
        if (!_interstitialAd) co_return;
        if (_interstitialAd->CanShowAd()) {
            _interstitialAd->Show();
            co_return;
        }
        // Tested after CanShowAd, so an ad that becomes ready on the last frame is still shown. A
        // wait begun at 40 gives up on the first frame after 42.5.
        if (Now() > deadline) co_return;
        co_await engine::NextFrame{};
    }
}

}  // namespace ballfall
