#pragma once

// The advertising SDK as the engine sees it: banner views and interstitial
// advertisements behind an interface of our own, so the game never depends on
// a vendor library. A phone build supplies an implementation; a desktop build
// has none; tests use ScriptedAdSdk.
//
// Threading contract: every call into the SDK is made on the main thread.
// The SDK may run the callbacks it is given (initialise completion, banner
// load failure, interstitial load result) on any thread, so a caller hands
// them to its main thread (World::PostToMainThread) before touching state.
// An SDK runs no callback after it has been destroyed; its owner destroys it
// before the world that receives its callbacks.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::ads {

// Where a banner sits on the screen.
enum class AdPosition { Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, Center };

[[nodiscard]] std::string_view ToString(AdPosition position);

// A banner size in density-independent pixels.
struct AdSize {
    int width = 0;
    int height = 0;

    // The SDK's standard banner.
    [[nodiscard]] static constexpr AdSize Banner() { return AdSize{320, 50}; }
    friend bool operator==(const AdSize&, const AdSize&) = default;
};

// What to ask the ad network for.
class AdRequest {
public:
    void AddKeyword(std::string keyword) { _keywords.push_back(std::move(keyword)); }
    [[nodiscard]] const std::vector<std::string>& Keywords() const { return _keywords; }

private:
    std::vector<std::string> _keywords;
};

// Why a load failed, as the SDK reports it.
struct AdError {
    int code = 0;
    std::string message;

    // The error as one line of text, for the log.
    [[nodiscard]] std::string ToString() const;
};

// A banner view: created hidden or shown by the SDK, loaded with a request,
// then shown, hidden and finally destroyed. Calls after Destroy do nothing.
class BannerView {
public:
    using LoadFailedHandler = std::function<void(const AdError& error)>;

    virtual ~BannerView() = default;

    // Subscribes to the load-failed event (any thread).
    virtual void SubscribeLoadFailed(LoadFailedHandler handler) = 0;
    virtual void LoadAd(const AdRequest& request) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Destroy() = 0;
};

// A loaded interstitial. Whether it can be shown (now, or again after a
// showing) is the SDK's matter. Calls after Destroy do nothing.
class InterstitialAd {
public:
    virtual ~InterstitialAd() = default;

    [[nodiscard]] virtual bool CanShowAd() const = 0;
    virtual void Show() = 0;
    virtual void Destroy() = 0;
};

class AdSdk {
public:
    using InitializeCallback = std::function<void()>;
    // Receives the advertisement on success, or no advertisement and an error.
    using InterstitialLoadCallback =
        std::function<void(std::shared_ptr<InterstitialAd> ad, std::optional<AdError> error)>;

    virtual ~AdSdk() = default;

    virtual void Initialize(InitializeCallback onComplete) = 0;
    [[nodiscard]] virtual std::shared_ptr<BannerView> CreateBannerView(std::string_view adUnitId,
                                                                       AdSize size,
                                                                       AdPosition position) = 0;
    virtual void LoadInterstitial(std::string_view adUnitId, const AdRequest& request,
                                  InterstitialLoadCallback callback) = 0;
};

}  // namespace engine::ads
