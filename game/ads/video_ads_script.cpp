/*
 * Drives one rewarded-video placement from start-up to payout. Creation reads the settings,
 * registers for the video service's notifications and initialises it; the first active step finds
 * the board and the spawner and requests a load. The offer's two entry points then poll readiness,
 * and when the service is not initialised each starts a timed task that checks once more. The
 * outcome arrives in onVideoFinished, which either pays coins and places a gift or closes the
 * offer's panel.
 */
#include "game/ads/video_ads_script.h"

#include "base/log.h"
#include "engine/core/world.h"
#include "engine/storage/settings.h"
#include "game/board/board.h"
#include "game/board/cat_spawner.h"
#include "game/state/settings_keys.h"

namespace game {

const engine::Operations<VideoAdsScript> VideoAdsScript::operations{
    {"GiftCatClickFinal", &VideoAdsScript::GiftCatClickFinal},
};

VideoAdsScript::VideoAdsScript() {
    bindOperations(operations);
}

platform::VideoAds* VideoAdsScript::sdk() const {
    return world().findService<platform::VideoAds>();
}

void VideoAdsScript::onCreate() {
    const auto& settings = world().service<engine::Settings>();
    placementid = settings.text(setting::VideoPlacementId);
    testMode = settings.boolean(setting::VideoTestMode);
    gameid = settings.text(setting::VideoGameId);
    platform::VideoAds* videos = sdk();
    if (videos == nullptr) {
        base::Log::write("VideoAdsScript: no video-ad service; the gift offer shows no videos",
                         base::Severity::warning);
        return;
    }
    // Registration comes before initialisation, so a notification raised during initialize()
    // already finds its listener.
    m_listening = videos->addListener(*this);
    initialize();
}

void VideoAdsScript::onFirstActive() {
    board = world().find<Board>();
    catcontroller = world().find<Cat>();
    load();
}

void VideoAdsScript::initialize() {
    if (platform::VideoAds* videos = sdk()) {
        videos->initialize(gameid, testMode);
    }
}

void VideoAdsScript::load() {
    if (platform::VideoAds* videos = sdk()) {
        videos->load(placementid);
    }
}

bool VideoAdsScript::ready() const {
    const platform::VideoAds* videos = sdk();
    return videos != nullptr && videos->isReady(placementid);
}

// Three cases: a ready placement or an initialised but empty one just gets another load, while an
// uninitialised service gets a single check after readyCheckSeconds. Without a service, ready() is
// false and load() does nothing.
void VideoAdsScript::ShowAd() {
    const platform::VideoAds* videos = sdk();
    if (ready()) {
        base::Log::write("Reward Ads Is Ready");
        load();
    } else if (videos != nullptr && !videos->isInitialized()) {
        startTask(WaitForreward());
    } else {
        load();
        base::Log::write("Network Error To Show Reward Ads");
    }
}

engine::Task VideoAdsScript::WaitForreward() {
    co_await engine::waitSeconds(readyCheckSeconds);
    if (ready()) {
        base::Log::write("Reward Ads Is Ready");
        load();
    } else {
        base::Log::write("Reward Ads Is Not Initialized");
        initialize();
    }
}

void VideoAdsScript::GiftCatClickFinal() {
    platform::VideoAds* videos = sdk();
    if (videos == nullptr) {
        return;
    }
    // Shows at once if possible. An initialised service with no video only gets a new load, so the
    // player has to press again; an uninitialised one is started and the video is tried after
    // showRetrySeconds.
    if (ready()) {
        videos->show(placementid);
    } else if (videos->isInitialized()) {
        load();
        base::Log::write("Network Error To Show Reward Ads");
    } else {
        initialize();
        startTask(WaitForrewardFinal());
    }
}

engine::Task VideoAdsScript::WaitForrewardFinal() {
    co_await engine::waitSeconds(showRetrySeconds);
    if (ready()) {
        // ready() is true only when sdk() returned a service, and nothing suspends in between, so
        // the pointer needs no second check.
        sdk()->show(placementid);
    } else {
        base::Log::write("Reward Ads Is Not Ready");
        load();
    }
}

// Readiness is polled through ready() when it is needed, so these three notifications carry
// nothing to act on.
void VideoAdsScript::onVideoReady(const std::string&) {}
void VideoAdsScript::onVideoError(const std::string&) {}
void VideoAdsScript::onVideoStarted(const std::string&) {}

void VideoAdsScript::onVideoFinished(const std::string& placementId, platform::ShowResult result) {
    Cat* spawner = catcontroller.get();
    // Both tests must hold: a skipped video, or a finished one for another placement, falls
    // through to closing the panel and pays nothing.
    if (result == platform::ShowResult::Finished && placementId == placementid) {
        base::Log::write("Reward Ads Is Finished Successfully");
        if (spawner != nullptr) {
            // Setting the flag makes the spawner's gift countdown run again and ends the table's
            // blinking.
            spawner->gifttimeisOn = true;
            spawner->MakeRewardGift();
        }
        if (Board* b = board.get()) {
            b->RewardAdCoins();
        }
        return;
    }
    if (spawner != nullptr) {
        spawner->RewardCatButtonCancel();
    }
    base::Log::write("Rewaed is Skipped");
}

} // namespace game
