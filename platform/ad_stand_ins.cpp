/*
 * Plays pretend ads by chaining timed steps: a load step marks an ad ready, show() uses that up
 * and queues an opening step, and opening puts a showing on the shared stage and queues or runs
 * what ends it. The steps go through after(), which ties them to their owner's m_life, so a step
 * due after the owner is destroyed does nothing. A timer and a press can both try to end the same
 * ad; m_onStage lets the first one through and stops the other.
 */
#include "platform/ad_stand_ins.h"

#include "base/log.h"

#include <algorithm>

namespace platform {
namespace {

void logStandIn(const std::string& line) {
    base::Log::write("ad stand-in: " + line);
}

// Runs `step` on the main thread `seconds` from now, by way of the SDK thread, unless `life`
// has ended by then.
void after(SdkThread& thread, double seconds, const std::shared_ptr<int>& life, std::function<void()> step) {
    // The step holds only a weak pointer, so waiting work does not keep the owner's m_life alive.
    // The check is made when the notification runs, not when it is scheduled.
    thread.notifyAfter(seconds, [life = std::weak_ptr<int>(life), step = std::move(step)] {
        if (!life.expired()) {
            step();
        }
    });
}

class StandInRewardedAd final : public RewardedAd {
public:
    StandInRewardedAd(SdkThread& thread, AdStage& stage, RewardedAdStandInOptions options,
                      std::string adUnitId)
        : m_thread(thread), m_stage(stage), m_options(options), m_adUnitId(std::move(adUnitId)) {}
    ~StandInRewardedAd() override {
        // An ad destroyed while it plays clears the stage itself, since its queued steps no longer
        // run; onAdClosed is not called then.
        if (m_onStage) {
            m_stage.end();
        }
    }

    void loadAd(const AdRequest&) override {
        logStandIn("loading a rewarded ad for " + m_adUnitId);
        later(m_options.loadSeconds, [this] {
            if (m_options.outcome == RewardedAdStandInOptions::Outcome::FailLoad) {
                call(onAdFailedToLoad, std::string("No fill"));
                return;
            }
            // Set before the handler is called, so a handler that calls show() at once finds the
            // ad loaded.
            m_loaded = true;
            call(onAdLoaded);
        });
    }

    bool isLoaded() const override { return m_loaded; }

    void show() override {
        if (!m_loaded) {
            later(0, [this] { call(onAdFailedToShow, std::string("The ad is not loaded")); });
            return;
        }
        // One load pays for one show, also when that show then fails; a further show() needs
        // another loadAd().
        m_loaded = false;
        if (m_options.outcome == RewardedAdStandInOptions::Outcome::FailShow) {
            later(0, [this] { call(onAdFailedToShow, std::string("The ad could not be shown")); });
            return;
        }
        later(0, [this] { open(); });
    }

private:
    void open() {
        m_played = false;
        m_onStage = true;
        // The front end may call the close function at any moment, so it goes through guarded();
        // skip is null because this ad has no skip button.
        m_stage.begin({"Rewarded ad", m_thread.now() + m_options.showSeconds, false,
                       guarded([this] { closePressed(); }), nullptr});
        call(onAdOpening);
        if (m_options.outcome == RewardedAdStandInOptions::Outcome::CloseEarly) {
            // With showSeconds at 5 this closes at 2.5 seconds. played() is not queued on this
            // path, so no reward is reported and m_played stays false, which makes close presses
            // count for nothing.
            later(m_options.showSeconds / 2, [this] { close(); });
            return;
        }
        later(m_options.showSeconds, [this] { played(); });
    }

    void played() {
        m_played = true;
        call(onUserEarnedReward, AdReward{1, "reward"});
        if (!m_stage.watched) {
            close();
        }
    }

    void closePressed() {
        if (m_played && m_onStage) {
            // Deferred because close() clears the stage and with it the stored function this press
            // came through. Two quick presses queue two closes, and the second stops at the
            // m_onStage check.
            later(0, [this] { close(); });
        }
    }

    void close() {
        if (!m_onStage) {
            return;
        }
        // Cleared before the handler runs, so a step still waiting cannot report the same closing
        // twice.
        m_onStage = false;
        m_stage.end();
        call(onAdClosed);
    }

    template <typename Handler, typename... Args> void call(const Handler& handler, const Args&... args) {
        if (handler) {
            handler(*this, args...);
        }
    }

    void later(double seconds, std::function<void()> step) {
        after(m_thread, seconds, m_life, std::move(step));
    }

    std::function<void()> guarded(std::function<void()> press) {
        // Same check as after(), for functions the stage holds: a copy kept by a front end does
        // nothing once the ad is gone.
        return [life = std::weak_ptr<int>(m_life), press = std::move(press)] {
            if (!life.expired()) {
                press();
            }
        };
    }

    SdkThread& m_thread;
    AdStage& m_stage;
    RewardedAdStandInOptions m_options;
    std::string m_adUnitId;
    // The number is not read; only the lifetime counts. Weak copies in queued steps and presses
    // expire when the ad is destroyed.
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    bool m_loaded = false;
    bool m_played = false;
    bool m_onStage = false;
};

} // namespace

std::unique_ptr<RewardedAd> StandInRewardedAds::makeRewardedAd(const std::string& adUnitId) {
    return std::make_unique<StandInRewardedAd>(m_thread, m_stage, m_options, adUnitId);
}

StandInVideoAds::StandInVideoAds(SdkThread& thread, AdStage& stage, VideoAdsStandInOptions options)
    : m_thread(thread), m_stage(stage), m_options(std::move(options)) {}

StandInVideoAds::~StandInVideoAds() {
    if (m_onStage) {
        m_stage.end();
    }
}

ListenerRegistration StandInVideoAds::addListener(VideoAdsListener& listener) {
    m_listeners.push_back(&listener);
    return ListenerRegistration([this, life = std::weak_ptr<int>(m_life), gone = &listener] {
        if (!life.expired()) {
            // Erases by address, so a listener added twice loses both entries at the first
            // removal. After this object is gone the registration does nothing.
            std::erase(m_listeners, gone);
        }
    });
}

void StandInVideoAds::initialize(const std::string& gameId, bool testMode) {
    logStandIn("initialising video ads for " + gameId + (testMode ? " in test mode" : ""));
    later(m_options.loadSeconds, [this] { m_initialized = true; });
}

void StandInVideoAds::load(const std::string& placementId) {
    later(m_options.loadSeconds, [this, placementId] {
        // Checked when the load is due, not when it is asked for. initialize() and load() called
        // in the same frame have the same due time, say 1.5, and the thread runs equal times in
        // scheduling order, so the flag is set first.
        if (!m_initialized) {
            notifyListeners([](VideoAdsListener& l) { l.onVideoError("Video ads are not initialised"); });
            return;
        }
        m_ready.insert(placementId);
        notifyListeners([&placementId](VideoAdsListener& l) { l.onVideoReady(placementId); });
    });
}

void StandInVideoAds::show(const std::string& placementId) {
    if (!isReady(placementId)) {
        later(0, [this, placementId] {
            notifyListeners([](VideoAdsListener& l) { l.onVideoError("The placement is not ready"); });
            finish(placementId, ShowResult::Failed);
        });
        return;
    }
    // Used up at once, so a second show() before another load is reported as not ready.
    m_ready.erase(placementId);
    later(0, [this, placementId] { start(placementId); });
}

void StandInVideoAds::start(const std::string& placementId) {
    // The number marks this showing for its own timers and presses. If video 1 is skipped at 2
    // seconds and video 2 starts, the 5-second timer of video 1 compares 1 with an m_shows of 2
    // and does nothing.
    const std::uint64_t show = ++m_shows;
    m_onStage = true;
    auto current = [this, show] { return show == m_shows && m_onStage; };
    auto skip = [this, placementId, current] {
        later(0, [this, placementId, current] {
            if (current()) {
                finish(placementId, ShowResult::Skipped);
            }
        });
    };
    auto close = [this, current] {
        later(0, [this, current] {
            // A press counts only once the countdown has run out, as the stage tells it when the
            // deferred step runs.
            if (current() && m_stage.secondsLeft() == 0) {
                finish(m_options.finishedPlacementId, ShowResult::Finished);
            }
        });
    };
    const std::weak_ptr<int> life = m_life;
    auto guardedBy = [life](std::function<void()> press) {
        return [life, press = std::move(press)] {
            if (!life.expired()) {
                press();
            }
        };
    };
    m_stage.begin(
        {"Rewarded video", m_thread.now() + m_options.showSeconds, true, guardedBy(close), guardedBy(skip)});
    notifyListeners([&placementId](VideoAdsListener& l) { l.onVideoStarted(placementId); });
    switch (m_options.outcome) {
    case VideoAdsStandInOptions::Outcome::Fail:
        finish(placementId, ShowResult::Failed);
        break;
    case VideoAdsStandInOptions::Outcome::Skip:
        later(m_options.showSeconds / 2, [this, placementId, current] {
            if (current()) {
                finish(placementId, ShowResult::Skipped);
            }
        });
        break;
    case VideoAdsStandInOptions::Outcome::Finish:
        later(m_options.showSeconds, [this, current] {
            // On a watched stage the timer leaves the video up, and the close press above ends it
            // instead.
            if (current() && !m_stage.watched) {
                finish(m_options.finishedPlacementId, ShowResult::Finished);
            }
        });
        break;
    }
}

void StandInVideoAds::finish(const std::string& placementId, ShowResult result) {
    if (m_onStage) {
        // Cleared before the listeners are told, which makes current() false for the timers and
        // presses of this showing still waiting.
        m_onStage = false;
        m_stage.end();
    }
    notifyListeners([&placementId, result](VideoAdsListener& l) { l.onVideoFinished(placementId, result); });
}

void StandInVideoAds::later(double seconds, std::function<void()> step) {
    after(m_thread, seconds, m_life, std::move(step));
}

template <typename Notify> void StandInVideoAds::notifyListeners(Notify notify) {
    // Walks a copy, since a listener may add or remove others while it is told. The lookup then
    // passes over those removed meanwhile, whose pointers may no longer be valid; one added now
    // waits for the next notification.
    const std::vector<VideoAdsListener*> listeners = m_listeners;
    for (VideoAdsListener* listener : listeners) {
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end()) {
            notify(*listener);
        }
    }
}

} // namespace platform
