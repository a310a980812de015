#pragma once

#include "engine/core/world.h"
#include "engine/storage/settings.h"
#include "platform/ad_stage.h"
#include "platform/ad_stand_ins.h"
#include "platform/sdk_thread.h"

#include <memory>

namespace app {

/// The stand-ins of the two ad SDKs with their SDK thread, notification queue and stage. A
/// pre-frame hook moves the SDK thread's clock on by the frame's real time and then delivers the
/// notifications due on the main thread. Declared before the world, so it goes after it.
struct AdStandIns {
    platform::NotificationQueue queue;
    platform::SdkThread thread{queue};
    platform::AdStage stage{thread};
    std::unique_ptr<platform::StandInRewardedAds> rewardedAds;
    std::unique_ptr<platform::StandInVideoAds> videoAds;
    engine::Subscription deliver;
};

/// Offers the stand-ins to the world as `platform::RewardedAds` and `platform::VideoAds`, set up
/// from the game's AdStandIn.* and VideoStandIn.* settings; nullptr (and nothing offered) when
/// the settings do not declare them.
std::unique_ptr<AdStandIns> provideAdStandIns(engine::World& world, const engine::Settings& settings);

} // namespace app
