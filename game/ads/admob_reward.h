#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/operations.h"
#include "engine/core/task.h"
#include "game/board/ad_offers.h"
#include "platform/rewarded_ad.h"

#include <memory>
#include <string>

namespace game {

class Board;
class Cat;

/// The ad-unit rewarded ad behind the reward-cat offer: loads an ad 5 s after the scene starts and
/// after every reward, shows it on request, and turns the ad's notifications into the ad coins, a
/// reward cat, the restart of the reward-cat cool-down and the closing of its panel. Sits on the
/// spawner's object; its notifications arrive on the main thread.
class AdmobReward : public engine::Component, public RewardCatAds {
public:
    static constexpr double loadDelaySeconds = 5;

    AdmobReward();
    /// Its operations by name, for the scene's buttons, delayed calls and the harness.
    static const engine::Operations<AdmobReward> operations;
    std::string_view typeName() const override { return "AdmobReward"; }

    /// Owned; made at set-up and again by `showReward` when no ad is loaded.
    std::unique_ptr<platform::RewardedAd> rewardedAd;
    engine::Ref<Board> board;
    /// The "AdmobId" the service announced when a non-empty one is stored, else the AdUnitId setting.
    std::string adUnitId;

    /// Task: waits 5 s, then loads an ad.
    engine::Task loadAd();
    /// Loads an ad unless one is loaded.
    void LoadReward() override;
    /// Control: shows the loaded ad, or starts loading a fresh ad object when none is.
    void showReward();
    /// Loads an ad unless one is loaded; true when it started a load.
    bool AdLoad();

    void HandleRewardedAdLoaded(platform::RewardedAd& sender);
    void HandleRewardedAdFailedToLoad(platform::RewardedAd& sender, const std::string& message);
    void HandleRewardedAdOpening(platform::RewardedAd& sender);
    void HandleRewardedAdFailedToShow(platform::RewardedAd& sender, const std::string& message);
    void HandleRewardedAdClosed(platform::RewardedAd& sender);
    void HandleUserEarnedReward(platform::RewardedAd& sender, const platform::AdReward& reward);

protected:
    void onFirstActive() override;

private:
    /// A new ad object for `adUnitId` with the set-up handlers attached; none without an SDK.
    void makeRewardedAd();
    Cat* cat() const;
};

} // namespace game
