#include "app/runtime/ad_stand_ins.h"

#include "game/state/settings_keys.h"

#include <algorithm>

namespace app {
namespace {

// A runtime can be started with a declaration list of its own, so the ad keys may be absent.
bool declares(const engine::Settings& settings, std::string_view key) {
    const auto& all = settings.declarations();
    return std::any_of(all.begin(), all.end(),
                       [key](const engine::SettingDeclaration& d) { return d.key == key; });
}

platform::RewardedAdStandInOptions rewardedAdOptions(const engine::Settings& settings) {
    using Outcome = platform::RewardedAdStandInOptions::Outcome;
    namespace key = game::setting::AdStandIn;
    const std::string& outcome = settings.text(key::Outcome);
    platform::RewardedAdStandInOptions options;
    // The match is exact and has no error path: "fail-load" gives FailLoad, while "Fail-Load" or
    // an unknown word ends at Complete.
    options.outcome = outcome == "close-early" ? Outcome::CloseEarly
                      : outcome == "fail-load" ? Outcome::FailLoad
                      : outcome == "fail-show" ? Outcome::FailShow
                                               : Outcome::Complete;
    options.loadSeconds = settings.number(key::LoadSeconds);
    options.showSeconds = settings.number(key::ShowSeconds);
    return options;
}

platform::VideoAdsStandInOptions videoOptions(const engine::Settings& settings) {
    using Outcome = platform::VideoAdsStandInOptions::Outcome;
    namespace key = game::setting::VideoStandIn;
    const std::string& outcome = settings.text(key::Outcome);
    platform::VideoAdsStandInOptions options;
    options.outcome = outcome == "skip" ? Outcome::Skip : outcome == "fail" ? Outcome::Fail : Outcome::Finish;
    options.loadSeconds = settings.number(key::LoadSeconds);
    options.showSeconds = settings.number(key::ShowSeconds);
    options.finishedPlacementId = settings.text(key::PlacementId);
    return options;
}

} // namespace

std::unique_ptr<AdStandIns> provideAdStandIns(engine::World& world, const engine::Settings& settings) {
    // This one key speaks for both groups; the other AdStandIn and VideoStandIn keys are read
    // below without a check of their own.
    if (!declares(settings, game::setting::AdStandIn::Outcome)) {
        return nullptr;
    }
    auto ads = std::make_unique<AdStandIns>();
    ads->rewardedAds =
        std::make_unique<platform::StandInRewardedAds>(ads->thread, ads->stage, rewardedAdOptions(settings));
    ads->videoAds =
        std::make_unique<platform::StandInVideoAds>(ads->thread, ads->stage, videoOptions(settings));
    world.provide<platform::RewardedAds>(ads->rewardedAds.get());
    world.provide<platform::VideoAds>(ads->videoAds.get());
    world.provide<platform::AdStage>(&ads->stage);
    // The hook outlives this function, so it holds the heap object's address, which stays the same
    // when the unique_ptr is returned; a reference to the local would dangle.
    AdStandIns* delivering = ads.get();
    ads->deliver = world.addPreFrameHook([delivering, &world] {
        // Advance comes before pump, so a notification that falls due in this step is delivered in
        // the same frame.
        delivering->thread.advance(world.unscaledDeltaTime());
        delivering->queue.pump();
    });
    return ads;
}

} // namespace app
