#pragma once

// An advertising SDK for tests. It records every call made into it as one
// line of text ("banner1.Show()") and completes or fails loads only when the
// test says, running the callback on the thread that says so.
//
// Not thread-safe: a test drives it from one thread at a time (a helper
// thread that completes a load is joined before the main thread goes on).

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/ads/ad_sdk.h"

namespace engine::ads {

class ScriptedAdSdk final : public AdSdk {
public:
    using CallLog = std::vector<std::string>;

    class Banner final : public BannerView {
    public:
        Banner(std::string name, std::shared_ptr<CallLog> log)
            : _name(std::move(name)), _log(std::move(log)) {}

        void SubscribeLoadFailed(LoadFailedHandler handler) override;
        void LoadAd(const AdRequest& request) override;
        void Show() override;
        void Hide() override;
        void Destroy() override;

        // Raises the load-failed event on the calling thread.
        void FailLoad(const AdError& error);

        [[nodiscard]] const std::string& Name() const { return _name; }
        [[nodiscard]] bool IsShown() const { return _shown; }
        [[nodiscard]] bool IsDestroyed() const { return _destroyed; }

    private:
        void Record(const std::string& call);

        std::string _name;
        std::shared_ptr<CallLog> _log;
        std::vector<LoadFailedHandler> _loadFailed;
        bool _shown = true;  // a new banner view shows itself until hidden
        bool _destroyed = false;
    };

    class Interstitial final : public InterstitialAd {
    public:
        Interstitial(std::string name, std::shared_ptr<CallLog> log)
            : _name(std::move(name)), _log(std::move(log)) {}

        [[nodiscard]] bool CanShowAd() const override { return canShow && !_destroyed; }
        void Show() override;
        void Destroy() override;

        // What CanShowAd answers while not destroyed; the test sets it.
        bool canShow = false;

        [[nodiscard]] const std::string& Name() const { return _name; }
        [[nodiscard]] int ShowCount() const { return _shows; }
        [[nodiscard]] bool IsDestroyed() const { return _destroyed; }

    private:
        std::string _name;
        std::shared_ptr<CallLog> _log;
        int _shows = 0;
        bool _destroyed = false;
    };

    void Initialize(InitializeCallback onComplete) override;
    [[nodiscard]] std::shared_ptr<BannerView> CreateBannerView(std::string_view adUnitId,
                                                               AdSize size,
                                                               AdPosition position) override;
    void LoadInterstitial(std::string_view adUnitId, const AdRequest& request,
                          InterstitialLoadCallback callback) override;

    // Every call made so far, in order.
    [[nodiscard]] const CallLog& Calls() const { return *_log; }
    void ClearCalls() { _log->clear(); }

    // Runs the completion callback given to Initialize, if any.
    void CompleteInitialize();

    [[nodiscard]] std::size_t PendingInterstitialLoads() const { return _pendingLoads.size(); }
    // Completes the oldest pending interstitial load with a new advertisement
    // (null when none is pending).
    std::shared_ptr<Interstitial> CompleteInterstitialLoad(bool canShow);
    // Fails the oldest pending interstitial load; returns whether one was pending.
    bool FailInterstitialLoad(const AdError& error);

    // The newest banner view, or null.
    [[nodiscard]] std::shared_ptr<Banner> LastBanner() const {
        return _banners.empty() ? nullptr : _banners.back();
    }
    [[nodiscard]] std::size_t BannerCount() const { return _banners.size(); }

private:
    std::shared_ptr<CallLog> _log = std::make_shared<CallLog>();
    InitializeCallback _onInitialized;
    std::vector<std::shared_ptr<Banner>> _banners;
    std::deque<InterstitialLoadCallback> _pendingLoads;
    int _interstitials = 0;
};

}  // namespace engine::ads
