#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

/// An ad request; the game builds them with no options.
struct AdRequest {};

/// What an ad reports as earned; the game only logs it and pays its own reward.
struct AdReward {
    double amount = 0;
    std::string type;
};

/// One rewarded ad of an ad unit, made by `RewardedAds`. The handlers the game attaches are
/// called on the main thread, with this ad as the sender; one left empty is not called. Main
/// thread only; a notification due after the ad is destroyed is dropped.
class RewardedAd {
public:
    virtual ~RewardedAd() = default;

    /// Starts loading; the loaded or failed-to-load notification follows later.
    virtual void loadAd(const AdRequest& request) = 0;
    /// True while an ad is ready to show.
    virtual bool isLoaded() const = 0;
    /// Plays the loaded ad full screen; opening or failed-to-show follows, then earned reward and
    /// closed.
    virtual void show() = 0;

    std::function<void(RewardedAd& sender)> onAdLoaded;
    std::function<void(RewardedAd& sender, const std::string& message)> onAdFailedToLoad;
    std::function<void(RewardedAd& sender)> onAdOpening;
    std::function<void(RewardedAd& sender, const std::string& message)> onAdFailedToShow;
    std::function<void(RewardedAd& sender)> onAdClosed;
    std::function<void(RewardedAd& sender, const AdReward& reward)> onUserEarnedReward;
};

/// The ad-unit rewarded-ad SDK. A world service.
class RewardedAds {
public:
    virtual ~RewardedAds() = default;
    virtual std::unique_ptr<RewardedAd> makeRewardedAd(const std::string& adUnitId) = 0;
};

} // namespace platform
