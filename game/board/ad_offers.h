#pragma once

namespace game {

// What the two offers need of the ad drivers (game/ads), which sit above the board: the drivers
// implement these, and `Cat` finds them as components of these types.

/// The ad-unit rewarded ad behind the reward-cat offer.
class RewardCatAds {
public:
    virtual void LoadReward() = 0;

protected:
    ~RewardCatAds() = default;
};

/// The placement video behind the gift offer.
class GiftVideoAds {
public:
    virtual void ShowAd() = 0;

protected:
    ~GiftVideoAds() = default;
};

} // namespace game
