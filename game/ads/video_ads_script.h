#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/operations.h"
#include "engine/core/task.h"
#include "game/board/ad_offers.h"
#include "platform/video_ads.h"

#include <string>

namespace game {

class Board;
class Cat;

/// The placement rewarded video behind the gift offer: initialises the video SDK, keeps the
/// placement loaded, shows its video on request, and on a finished video pays the ad coins and
/// places a gift box. Sits on the spawner's object; its notifications arrive on the main thread.
class VideoAdsScript : public engine::Component, public GiftVideoAds, public platform::VideoAdsListener {
public:
    static constexpr double readyCheckSeconds = 3;
    static constexpr double showRetrySeconds = 2;

    VideoAdsScript();
    /// Its operations by name, for the scene's buttons, delayed calls and the harness.
    static const engine::Operations<VideoAdsScript> operations;
    std::string_view typeName() const override { return "VideoAdsScript"; }

    // Settings: VideoPlacementId, VideoTestMode, VideoGameId.
    std::string placementid = "Rewarded_Android";
    bool testMode = false;
    std::string gameid;
    engine::Ref<Board> board;
    engine::Ref<Cat> catcontroller;

    /// Gets a video ready when the gift offer opens; shows nothing.
    void ShowAd() override;
    /// Control: shows the video, once one is ready.
    void GiftCatClickFinal();
    engine::Task WaitForreward();
    engine::Task WaitForrewardFinal();

    void onVideoReady(const std::string& placementId) override;
    void onVideoError(const std::string& message) override;
    void onVideoStarted(const std::string& placementId) override;
    void onVideoFinished(const std::string& placementId, platform::ShowResult result) override;

protected:
    void onCreate() override;
    void onFirstActive() override;

private:
    platform::VideoAds* sdk() const;
    void initialize();
    void load();
    bool ready() const;

    platform::ListenerRegistration m_listening;
};

} // namespace game
