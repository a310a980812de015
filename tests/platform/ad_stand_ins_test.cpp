#include "platform/ad_stand_ins.h"

#include <gtest/gtest.h>
#include <thread>

namespace platform {
namespace {

/// The stand-ins over their own SDK thread, stepped a frame at a time as the runtime does.
struct StandInRig {
    // The order of these members matters: the thread refers to the queue and the stage to the
    // thread, so each is built after, and destroyed before, what it uses.
    NotificationQueue queue;
    SdkThread thread{queue};
    AdStage stage{thread};
    void frames(int count, double seconds = 0.1) {
        for (int i = 0; i < count; ++i) {
            // Advancing comes before pumping so that notifications that fall due in this step are
            // delivered in the same frame.
            thread.advance(seconds);
            queue.pump();
        }
    }
};

TEST(SdkThreadTest, NotificationsArriveOnThePumpingThreadOnceTheirTimeHasCome) {
    StandInRig rig;
    std::vector<std::pair<int, std::thread::id>> seen;
    // The later notification is posted first, so the expected order 1, 2 can only come from the
    // due times. At 0.1 s neither is due; by 0.3 s both 0.15 and 0.25 have passed.
    rig.thread.notifyAfter(0.25, [&] { seen.emplace_back(2, std::this_thread::get_id()); });
    rig.thread.notifyAfter(0.15, [&] { seen.emplace_back(1, std::this_thread::get_id()); });
    rig.frames(1);
    EXPECT_TRUE(seen.empty());
    rig.frames(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, 1);
    EXPECT_EQ(seen[1].first, 2);
    EXPECT_EQ(seen[0].second, std::this_thread::get_id());
    EXPECT_EQ(seen[1].second, std::this_thread::get_id());
}

TEST(RewardedAdStandInTest, OutcomesFollowTheOptions) {
    using Outcome = RewardedAdStandInOptions::Outcome;
    // Each row holds the whole expected sequence. A completed ad gives its reward before it
    // closes, an early close gives none, and a failure ends the sequence.
    const struct {
        Outcome outcome;
        std::vector<std::string> events;
    } cases[] = {
        {Outcome::Complete, {"loaded", "opening", "reward 1 reward", "closed"}},
        {Outcome::CloseEarly, {"loaded", "opening", "closed"}},
        {Outcome::FailLoad, {"failed to load: No fill"}},
        {Outcome::FailShow, {"loaded", "failed to show: The ad could not be shown"}},
    };
    for (const auto& c : cases) {
        StandInRig rig;
        // The two numbers are the load time and the ad's length in seconds.
        StandInRewardedAds sdk(rig.thread, rig.stage, {c.outcome, 1, 2});
        std::unique_ptr<RewardedAd> ad = sdk.makeRewardedAd("unit");
        std::vector<std::string> events;
        ad->onAdLoaded = [&](RewardedAd&) { events.push_back("loaded"); };
        ad->onAdFailedToLoad = [&](RewardedAd&, const std::string& m) {
            events.push_back("failed to load: " + m);
        };
        ad->onAdOpening = [&](RewardedAd&) { events.push_back("opening"); };
        ad->onAdFailedToShow = [&](RewardedAd&, const std::string& m) {
            events.push_back("failed to show: " + m);
        };
        ad->onAdClosed = [&](RewardedAd&) { events.push_back("closed"); };
        ad->onUserEarnedReward = [&](RewardedAd&, const AdReward& r) {
            events.push_back("reward " + std::to_string(static_cast<int>(r.amount)) + " " + r.type);
        };
        ad->loadAd({});
        // Nine frames make 0.9 s, short of the one-second load; two more reach 1.1 s.
        rig.frames(9);
        EXPECT_FALSE(ad->isLoaded());
        rig.frames(2);
        // A failed load never becomes ready, so that case skips the show and keeps its single
        // event.
        if (ad->isLoaded()) {
            ad->show();
            rig.frames(2);
            EXPECT_EQ(rig.stage.showing().has_value(),
                      c.outcome == Outcome::Complete || c.outcome == Outcome::CloseEarly);
            // Three seconds outlast the two-second ad, which closes by itself because the stage is
            // not watched.
            rig.frames(30);
        }
        EXPECT_EQ(events, c.events);
        EXPECT_FALSE(rig.stage.showing());
    }
}

TEST(RewardedAdStandInTest, AWatchedAdWaitsForTheClosePressAfterItsCountdown) {
    StandInRig rig;
    // A watched stage keeps the ad open until someone closes it.
    rig.stage.watched = true;
    StandInRewardedAds sdk(rig.thread, rig.stage, {RewardedAdStandInOptions::Outcome::Complete, 0.5, 2});
    std::unique_ptr<RewardedAd> ad = sdk.makeRewardedAd("unit");
    bool closed = false;
    ad->onAdClosed = [&](RewardedAd&) { closed = true; };
    ad->loadAd({});
    rig.frames(6);
    ad->show();
    rig.frames(2);
    ASSERT_TRUE(rig.stage.showing());
    // About 1.8 s remain after two frames, and the count is rounded up to 2.
    EXPECT_EQ(rig.stage.secondsLeft(), 2);
    rig.stage.showing()->close(); // no close button yet
    rig.frames(30);
    ASSERT_TRUE(rig.stage.showing());
    EXPECT_EQ(rig.stage.secondsLeft(), 0);
    rig.stage.showing()->close();
    // The close is reported through the queue, so one frame has to pass before the callback is
    // seen.
    rig.frames(1);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(rig.stage.showing());
}

// Turns each callback and its arguments into one line of text, so a single vector comparison
// checks both content and order.
struct VideoEvents final : VideoAdsListener {
    std::vector<std::string> events;
    void onVideoReady(const std::string& p) override { events.push_back("ready " + p); }
    void onVideoError(const std::string& m) override { events.push_back("error " + m); }
    void onVideoStarted(const std::string& p) override { events.push_back("started " + p); }
    void onVideoFinished(const std::string& p, ShowResult r) override {
        // The result is written as its number: the tests expect 2 for a video that ran to its end
        // and 1 for a skipped one.
        events.push_back("finished " + p + " " + std::to_string(static_cast<int>(r)));
    }
};

TEST(VideoAdsStandInTest, InitialisesLoadsAndReportsTheConfiguredPlacementAsFinished) {
    StandInRig rig;
    StandInVideoAds sdk(rig.thread, rig.stage, {VideoAdsStandInOptions::Outcome::Finish, 1, 2, "other"});
    VideoEvents listener;
    // The listener is declared before its registration, so it is still alive when the registration
    // is destroyed.
    ListenerRegistration registration = sdk.addListener(listener);
    sdk.initialize("game", false);
    // Loading is accepted as soon as initialisation has been requested, even though it has not
    // finished yet.
    sdk.load("gift");
    EXPECT_FALSE(sdk.isInitialized());
    rig.frames(11);
    EXPECT_TRUE(sdk.isInitialized());
    EXPECT_TRUE(sdk.isReady("gift"));
    sdk.show("gift");
    // Showing uses up the loaded video, so the placement has to be loaded again before it is
    // ready.
    EXPECT_FALSE(sdk.isReady("gift"));
    rig.frames(25);
    // The finish carries the placement from the options, not the one that was shown.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"ready gift", "started gift", "finished other 2"}));
    // After the reset the listener gets nothing more, so the count stays at three whatever the
    // next show does.
    registration.reset();
    sdk.show("gift");
    rig.frames(2);
    EXPECT_EQ(listener.events.size(), 3u);
}

TEST(VideoAdsStandInTest, ALoadBeforeInitialisationReportsAnErrorAndASkipEndsTheVideo) {
    StandInRig rig;
    rig.stage.watched = true;
    StandInVideoAds sdk(rig.thread, rig.stage, {VideoAdsStandInOptions::Outcome::Finish, 1, 2, "gift"});
    VideoEvents listener;
    ListenerRegistration registration = sdk.addListener(listener);
    sdk.load("gift");
    rig.frames(11);
    // The early load is refused for good; waiting 1.1 s does not turn it into a ready event.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"error Video ads are not initialised"}));
    sdk.initialize("game", true);
    sdk.load("gift");
    rig.frames(11);
    sdk.show("gift");
    rig.frames(3);
    ASSERT_TRUE(rig.stage.showing() && rig.stage.showing()->skippable);
    rig.stage.showing()->skip();
    rig.frames(1);
    EXPECT_EQ(listener.events.back(), "finished gift 1");
    EXPECT_FALSE(rig.stage.showing());
    // Running past the two-second length shows that the ordinary ending, with result 2, does not
    // follow the skip.
    rig.frames(30);
    EXPECT_EQ(listener.events.back(), "finished gift 1");
}

} // namespace
} // namespace platform
