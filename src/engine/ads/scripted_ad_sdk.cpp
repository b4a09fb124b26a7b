/*
 * Plays the advertising SDK for tests: calls made through the SDK interface are written to one log
 * shared by the SDK, its banners and its interstitials, so their order across objects can be
 * checked. Callbacks are stored when given and run only when the test calls a Complete or Fail
 * method, on the thread that calls it. Interstitial loads are answered oldest first.
 */
#include "engine/ads/scripted_ad_sdk.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <utility>

namespace engine::ads {

void ScriptedAdSdk::Banner::Record(const std::string& call) { _log->push_back(_name + "." + call); }

void ScriptedAdSdk::Banner::SubscribeLoadFailed(LoadFailedHandler handler) {
    Record("SubscribeLoadFailed()");
    _loadFailed.push_back(std::move(handler));
}

void ScriptedAdSdk::Banner::LoadAd(const AdRequest& request) {
    Record(fmt::format("LoadAd([{}])", fmt::join(request.Keywords(), ", ")));
}

void ScriptedAdSdk::Banner::Show() {
    Record("Show()");
    // The call is logged even after Destroy, but a destroyed banner stays hidden.
    if (!_destroyed) _shown = true;
}

void ScriptedAdSdk::Banner::Hide() {
    Record("Hide()");
    _shown = false;
}

void ScriptedAdSdk::Banner::Destroy() {
    Record("Destroy()");
    _destroyed = true;
    _shown = false;
}

void ScriptedAdSdk::Banner::FailLoad(const AdError& error) {
    for (const auto& handler : _loadFailed) handler(error);
}

void ScriptedAdSdk::Interstitial::Show() {
    _log->push_back(_name + ".Show()");
    if (!_destroyed) ++_shows;
}

void ScriptedAdSdk::Interstitial::Destroy() {
    _log->push_back(_name + ".Destroy()");
    _destroyed = true;
}

void ScriptedAdSdk::Initialize(InitializeCallback onComplete) {
    _log->push_back("Initialize()");
    _onInitialized = std::move(onComplete);
}

void ScriptedAdSdk::CompleteInitialize() {
    // The callback is taken out before it runs, so a second call does nothing and the callback may
    // itself call Initialize again.
    if (auto callback = std::exchange(_onInitialized, nullptr)) callback();
}

std::shared_ptr<BannerView> ScriptedAdSdk::CreateBannerView(std::string_view adUnitId, AdSize size,
                                                            AdPosition position) {
    // Names count from 1 in order of creation: the size is read before the new banner is added, so
    // the first is "banner1".
    auto banner = std::make_shared<Banner>(fmt::format("banner{}", _banners.size() + 1), _log);
    _log->push_back(fmt::format("CreateBannerView({}, {}x{}, {}) -> {}", adUnitId, size.width,
                                size.height, ToString(position), banner->Name()));
    _banners.push_back(banner);
    return banner;
}

void ScriptedAdSdk::LoadInterstitial(std::string_view adUnitId, const AdRequest& request,
                                     InterstitialLoadCallback callback) {
    _log->push_back(
        fmt::format("LoadInterstitial({}, [{}])", adUnitId, fmt::join(request.Keywords(), ", ")));
    _pendingLoads.push_back(std::move(callback));
}

std::shared_ptr<ScriptedAdSdk::Interstitial> ScriptedAdSdk::CompleteInterstitialLoad(bool canShow) {
    if (_pendingLoads.empty()) return nullptr;
    InterstitialLoadCallback callback = std::move(_pendingLoads.front());
    // Removed before the callback runs, so a callback that asks for another load queues it behind
    // the others and leaves this one answered once.
    _pendingLoads.pop_front();
    auto ad = std::make_shared<Interstitial>(fmt::format("interstitial{}", ++_interstitials), _log);
    // Set before the callback, which may ask CanShowAd at once.
    ad->canShow = canShow;
    callback(ad, std::nullopt);
    return ad;
}

bool ScriptedAdSdk::FailInterstitialLoad(const AdError& error) {
    if (_pendingLoads.empty()) return false;
    InterstitialLoadCallback callback = std::move(_pendingLoads.front());
    _pendingLoads.pop_front();
    // A failed load uses up no interstitial number; the next successful one takes it.
    callback(nullptr, error);
    return true;
}

}  // namespace engine::ads
