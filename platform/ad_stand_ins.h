#pragma once

#include "platform/ad_stage.h"
#include "platform/rewarded_ad.h"
#include "platform/sdk_thread.h"
#include "platform/video_ads.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

// Stand-ins for the two ad SDKs: loading takes time and can fail, a shown ad plays on the stage
// for some seconds, and every notification comes from the SDK thread through the main-thread
// queue, as configured by the options.
namespace platform {

struct RewardedAdStandInOptions {
    enum class Outcome { Complete, CloseEarly, FailLoad, FailShow };
    Outcome outcome = Outcome::Complete;
    double loadSeconds = 1.5;
    double showSeconds = 5;
};

/// Closing early ends the ad half-way through, with no reward.
class StandInRewardedAds final : public RewardedAds {
public:
    StandInRewardedAds(SdkThread& thread, AdStage& stage, RewardedAdStandInOptions options)
        : m_thread(thread), m_stage(stage), m_options(options) {}
    std::unique_ptr<RewardedAd> makeRewardedAd(const std::string& adUnitId) override;

private:
    SdkThread& m_thread;
    AdStage& m_stage;
    RewardedAdStandInOptions m_options;
};

struct VideoAdsStandInOptions {
    enum class Outcome { Finish, Skip, Fail };
    Outcome outcome = Outcome::Finish;
    /// Initialisation and each load take this long.
    double loadSeconds = 1.5;
    double showSeconds = 5;
    /// The placement a finished video is reported for.
    std::string finishedPlacementId;
};

/// A skipped video ends half-way through; a failing one ends as soon as it starts.
class StandInVideoAds final : public VideoAds {
public:
    StandInVideoAds(SdkThread& thread, AdStage& stage, VideoAdsStandInOptions options);
    ~StandInVideoAds() override;

    ListenerRegistration addListener(VideoAdsListener& listener) override;
    void initialize(const std::string& gameId, bool testMode) override;
    bool isInitialized() const override { return m_initialized; }
    void load(const std::string& placementId) override;
    bool isReady(const std::string& placementId) const override { return m_ready.count(placementId) > 0; }
    void show(const std::string& placementId) override;

private:
    void later(double seconds, std::function<void()> step);
    void start(const std::string& placementId);
    void finish(const std::string& placementId, ShowResult result);
    template <typename Notify> void notifyListeners(Notify notify);

    SdkThread& m_thread;
    AdStage& m_stage;
    VideoAdsStandInOptions m_options;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    std::vector<VideoAdsListener*> m_listeners;
    bool m_initialized = false;
    std::set<std::string> m_ready;
    /// Counts shows, so the end of a video skipped already is not reported again.
    std::uint64_t m_shows = 0;
    bool m_onStage = false;
};

} // namespace platform
