/*
 * Keeps one rewarded ad ready and turns a watched ad into coins on the board and a reward cat. On
 * first activation it picks the ad unit, makes the ad object and loads it after a delay;
 * showReward plays it once loaded, and the ad's events do the rest. A failed load starts another
 * delayed one, and an earned reward asks for the next ad. The opening, failed-show, closed and
 * reward handlers all set the shared flag Cat::rewardtimeisOn. Without an ad service rewardedAd
 * stays null and the methods skip their ad calls.
 */
#include "game/ads/admob_reward.h"

#include "base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/storage/preferences.h"
#include "engine/storage/settings.h"
#include "game/board/board.h"
#include "game/board/cat_spawner.h"
#include "game/state/pref_keys.h"
#include "game/state/settings_keys.h"

#include <sstream>

namespace game {

const engine::Operations<AdmobReward> AdmobReward::operations{
    {"showReward", &AdmobReward::showReward},
};

AdmobReward::AdmobReward() {
    bindOperations(operations);
}

void AdmobReward::onFirstActive() {
    // A service with no unit to name answers an empty one (its default reply is "1|||").
    const std::string announced = world().service<engine::Preferences>().getString(prefkey::AdmobId);
    adUnitId = !announced.empty() ? announced : world().service<engine::Settings>().text(setting::AdUnitId);
    // The ad object has to exist before the delayed load runs, and its unit id has to be chosen
    // before it is made.
    makeRewardedAd();
    board = world().find<Board>();
    startTask(loadAd());
}

// The set-up handlers go on every ad object this makes, so the cool-down restarts and the panel
// closes whichever object played the ad.
void AdmobReward::makeRewardedAd() {
    auto* sdk = world().findService<platform::RewardedAds>();
    if (sdk == nullptr) {
        base::Log::write("AdmobReward: no rewarded-ad service; the reward-cat offer shows no ads",
                         base::Severity::warning);
        rewardedAd.reset();
        return;
    }
    // The earned-reward handler is not set here; showReward sets it just before the ad plays.
    rewardedAd = sdk->makeRewardedAd(adUnitId);
    rewardedAd->onAdLoaded = [this](platform::RewardedAd& sender) { HandleRewardedAdLoaded(sender); };
    rewardedAd->onAdFailedToLoad = [this](platform::RewardedAd& sender, const std::string& message) {
        HandleRewardedAdFailedToLoad(sender, message);
    };
    rewardedAd->onAdOpening = [this](platform::RewardedAd& sender) { HandleRewardedAdOpening(sender); };
    rewardedAd->onAdFailedToShow = [this](platform::RewardedAd& sender, const std::string& message) {
        HandleRewardedAdFailedToShow(sender, message);
    };
    rewardedAd->onAdClosed = [this](platform::RewardedAd& sender) { HandleRewardedAdClosed(sender); };
}

// Looks on this component's own object, so the two must sit together; callers check for null.
Cat* AdmobReward::cat() const {
    return object().getComponent<Cat>();
}

// Reads rewardedAd only after the delay, so it loads whichever ad object is current by then, even
// if showReward replaced the one that existed when the wait began.
engine::Task AdmobReward::loadAd() {
    co_await engine::waitSeconds(loadDelaySeconds);
    if (rewardedAd) {
        rewardedAd->loadAd(platform::AdRequest{});
    }
}

// Asks the current object for another ad unless one is ready. The last message means only that no
// ad was ready at the call; it is logged even though a load has just been requested.
void AdmobReward::LoadReward() {
    if (rewardedAd && rewardedAd->isLoaded()) {
        base::Log::write("Admob Reward is Already Loaded");
        return;
    }
    if (rewardedAd) {
        rewardedAd->loadAd(platform::AdRequest{});
    }
    base::Log::write("Admob Ads Not Load");
}

// Plays the ad only if it is already loaded. Otherwise this press shows nothing: a fresh ad object
// replaces the current one and starts loading at once, without the delay, for a later press.
void AdmobReward::showReward() {
    if (rewardedAd && rewardedAd->isLoaded()) {
        rewardedAd->onUserEarnedReward = [this](platform::RewardedAd& sender,
                                                const platform::AdReward& reward) {
            HandleUserEarnedReward(sender, reward);
        };
        rewardedAd->show();
        return;
    }
    makeRewardedAd();
    if (rewardedAd) {
        rewardedAd->loadAd(platform::AdRequest{});
    }
    base::Log::write("Admob Ads Not Load");
}

// Returns true only when this call requested a load. False covers two cases, no ad object and an
// ad that is already loaded, so it does not tell whether an ad can be shown.
bool AdmobReward::AdLoad() {
    if (!rewardedAd || rewardedAd->isLoaded()) {
        return false;
    }
    rewardedAd->loadAd(platform::AdRequest{});
    return true;
}

void AdmobReward::HandleRewardedAdLoaded(platform::RewardedAd&) {
    base::Log::write("HandleRewardedAdLoaded event received");
}

// Tries repeat for as long as loads fail, spaced by loadDelaySeconds because loadAd waits before
// it asks.
void AdmobReward::HandleRewardedAdFailedToLoad(platform::RewardedAd&, const std::string& message) {
    startTask(loadAd());
    base::Log::write("HandleRewardedAdFailedToLoad event received with message: " + message);
}

void AdmobReward::HandleRewardedAdOpening(platform::RewardedAd&) {
    Cat::rewardtimeisOn = true;
    base::Log::write("HandleRewardedAdOpening event received");
}

// Sets the flag just as an opened ad does, so a show that fails counts the same for the cat's
// timing.
void AdmobReward::HandleRewardedAdFailedToShow(platform::RewardedAd&, const std::string& message) {
    Cat::rewardtimeisOn = true;
    base::Log::write("HandleRewardedAdFailedToShow event received with message: " + message);
}

// Closes the offer through the Cat component, whether or not a reward was earned. The flag is set
// after that call, so it ends up true whatever the cancel does to it.
void AdmobReward::HandleRewardedAdClosed(platform::RewardedAd&) {
    if (Cat* spawner = cat()) {
        spawner->winCatButtonCancel();
    }
    base::Log::write("HandleRewardedAdClosed event received");
    Cat::rewardtimeisOn = true;
}

// The amount and type from the ad network are only logged; what the player receives is decided by
// RewardAdCoins and MakeRewardCat. Either is skipped if its component is gone, and the next ad is
// requested regardless.
void AdmobReward::HandleUserEarnedReward(platform::RewardedAd&, const platform::AdReward& reward) {
    std::ostringstream amount;
    amount << reward.amount;
    base::Log::write("HandleRewardedAdRewarded event received for " + amount.str() + " " + reward.type);
    Cat::rewardtimeisOn = true;
    if (Board* b = board.get()) {
        b->RewardAdCoins();
    }
    if (Cat* spawner = cat()) {
        spawner->MakeRewardCat();
    }
    LoadReward();
    base::Log::write("Rewardd Complete Add Coins");
}

} // namespace game
