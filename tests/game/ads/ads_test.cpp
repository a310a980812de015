#include "game/ads/admob_reward.h"
#include "game/ads/video_ads_script.h"
#include "platform/ad_stage.h"
#include "tests/game/ads/ads_fixture.h"

#include <gtest/gtest.h>
#include <thread>

namespace game::test {
namespace {

AdmobReward& admob(GameSession& game) {
    return *game.world().findObjectOfType<AdmobReward>();
}

// Tests compare this count before and after a step, because a line left from an earlier step would
// satisfy logHas.
int logCount(const std::string& fragment) {
    int count = 0;
    for (const std::string& line : base::Log::recent()) {
        count += line.find(fragment) != std::string::npos ? 1 : 0;
    }
    return count;
}

// A 6 × 8 board at `level` with cell (4, 6) free, once both cool-downs have ended.
void readyBoard(GameSession& game) {
    // The cell is freed only after the long wait, since a cat spawned in the meantime could fill
    // it again.
    game.run("frames 1\nwait 242");
    freeCells(game, {{4, 6}});
    game.run("frames 1");
}

TEST(AdmobRewardTest, TheFirstLoadStartsFiveSecondsAfterTheScene) {
    TempFolder dir;
    GameSession game(dir.path(), sceneindex::game, 7, {"AdStandIn.LoadSeconds=1"});
    const int before = logCount("ad stand-in: loading a rewarded ad");
    game.run("wait 4.9");
    EXPECT_EQ(logCount("ad stand-in: loading a rewarded ad"), before);
    EXPECT_FALSE(admob(game).rewardedAd->isLoaded());
    // This reaches 5.1 s, just past the five-second delay. The load takes 1 s, so it is over by
    // the 6.1 s that the next wait reaches.
    game.run("wait 0.2");
    EXPECT_EQ(logCount("ad stand-in: loading a rewarded ad"), before + 1);
    game.run("wait 1");
    EXPECT_TRUE(admob(game).rewardedAd->isLoaded());
    EXPECT_TRUE(logHas("HandleRewardedAdLoaded event received"));
}

TEST(AdmobRewardTest, TheAdUnitIdIsTheStoredAdmobIdWhenTheServiceAnnouncedOne) {
    TempFolder dir;
    {
        GameSession game(dir.path(), sceneindex::game, 7, {"AdUnitId=unit-from-settings"});
        game.run("frames 1");
        EXPECT_EQ(admob(game).adUnitId, "unit-from-settings");
    }
    // The first game has ended with its block, so the id is written between two runs on the same
    // folder and the second run finds it stored.
    storePrefs(dir.path(),
               [](engine::Preferences& prefs) { prefs.setString("AdmobId", "unit-from-service"); });
    GameSession game(dir.path(), sceneindex::game, 7, {"AdUnitId=unit-from-settings"});
    // Runs past the five-second delay, because the log line that names the unit id comes with the
    // load.
    game.run("wait 5.1");
    EXPECT_EQ(admob(game).adUnitId, "unit-from-service");
    EXPECT_TRUE(logHas("loading a rewarded ad for unit-from-service"));
}

TEST(AdmobRewardTest, ACompletedAdPaysCoinsPlacesARewardCatAndLoadsAgain) {
    TempFolder dir;
    writeFullBoard(dir.path(), 15);
    GameSession game(dir.path());
    readyBoard(game);
    spawner(game).ChecknewApk = "1";
    game.run("control Cat.winCatButtonClick");
    EXPECT_TRUE(logHas("Admob Reward is Already Loaded"));
    const int coins = game.board().coins;
    const int loads = logCount("ad stand-in: loading a rewarded ad");
    // Two frames are enough to open the ad but not to finish it, which shows that opening alone
    // pays nothing.
    game.run("control AdmobReward.showReward\nframes 2");
    EXPECT_TRUE(Cat::rewardtimeisOn); // the cool-down restarts as the ad opens
    EXPECT_EQ(game.board().coins, coins);
    game.run("wait 5.1");
    // The payment is checked as a range of 7 to 12 coins: a balance of 100 may end anywhere from
    // 107 to 112.
    EXPECT_GE(game.board().coins, coins + 7);
    EXPECT_LE(game.board().coins, coins + 12);
    EXPECT_EQ(game.record().coinss, game.board().coins);
    // This was the cell freed by readyBoard, so the reward cat has to land here.
    EXPECT_EQ(game.cell(4, 6), "9");
    EXPECT_EQ(logCount("ad stand-in: loading a rewarded ad"), loads + 1);
    EXPECT_TRUE(logHas("HandleRewardedAdRewarded event received for 1 reward"));
    EXPECT_TRUE(logHas("Rewardd Complete Add Coins"));
    EXPECT_TRUE(logHas("HandleRewardedAdClosed event received"));
}

TEST(AdmobRewardTest, ClosingBeforeTheRewardPaysNothingAndRestartsTheCooldown) {
    TempFolder dir;
    GameSession game(dir.path(), sceneindex::game, 7, {"AdStandIn.Outcome=close-early"});
    readyBoard(game);
    spawner(game).ChecknewApk = "1";
    game.run("control Cat.winCatButtonClick");
    ASSERT_TRUE(panelShown(game, "RewardGetPanel"));
    const int coins = game.board().coins;
    game.run("control AdmobReward.showReward\nwait 2.55");
    EXPECT_TRUE(logHas("HandleRewardedAdClosed event received"));
    EXPECT_FALSE(spawner(game).WaitForMouseUp);
    EXPECT_TRUE(panelShown(game, "RewardGetPanel")); // closes 1 s after the ad
    game.run("wait 1.05");
    EXPECT_FALSE(panelShown(game, "RewardGetPanel"));
    EXPECT_EQ(game.board().coins, coins);
    EXPECT_EQ(game.cell(4, 6), "");
    EXPECT_TRUE(Cat::rewardtimeisOn);
    // Since the ad was shown, 2.55 + 1.05 + 236 = 239.6 s have passed and the cool-down still
    // runs; the next wait reaches 244.6 s, by which time it must be over.
    game.run("wait 236");
    EXPECT_TRUE(Cat::rewardtimeisOn);
    game.run("wait 5");
    EXPECT_FALSE(Cat::rewardtimeisOn);
}

TEST(AdmobRewardTest, LoadRewardWithAnAdLoadedStartsNoSecondLoad) {
    TempFolder dir;
    GameSession game(dir.path());
    // Seven seconds cover the five-second delay before the first load and the load itself.
    game.run("wait 7");
    ASSERT_TRUE(admob(game).rewardedAd->isLoaded());
    const int loads = logCount("ad stand-in: loading a rewarded ad");
    // Both ways to ask for an ad are tried, and the unchanged count covers the two together.
    admob(game).LoadReward();
    EXPECT_FALSE(admob(game).AdLoad());
    EXPECT_EQ(logCount("ad stand-in: loading a rewarded ad"), loads);
    EXPECT_TRUE(logHas("Admob Reward is Already Loaded"));
}

TEST(AdmobRewardTest, AFailedLoadIsRetriedFiveSecondsLater) {
    TempFolder dir;
    GameSession game(dir.path(), sceneindex::game, 7,
                     {"AdStandIn.Outcome=fail-load", "AdStandIn.LoadSeconds=1"});
    const int loads = logCount("ad stand-in: loading a rewarded ad");
    // The load starts at 5 s and fails at 6 s, so the retry is due at 11 s. The waits below stop
    // at 10.9 s, with still one load, and at 11.2 s, with two.
    game.run("wait 6.1");
    EXPECT_TRUE(logHas("HandleRewardedAdFailedToLoad event received with message: No fill"));
    game.run("wait 4.8");
    EXPECT_EQ(logCount("ad stand-in: loading a rewarded ad"), loads + 1);
    game.run("wait 0.3");
    EXPECT_EQ(logCount("ad stand-in: loading a rewarded ad"), loads + 2);
}

// --- Placement video ----------------------------------------------------------------------------

TEST(VideoAdsScriptTest, AFinishedVideoPaysCoinsAndPlacesAGiftBox) {
    TempFolder dir;
    writeFullBoard(dir.path(), 12);
    GameSession game(dir.path());
    readyBoard(game);
    spawner(game).ChecknewApk = "1";
    game.run("control Cat.RewardCatButtonClick");
    ASSERT_TRUE(panelShown(game, "RewardGiftPanel"));
    const int coins = game.board().coins;
    game.run("control VideoAdsScript.GiftCatClickFinal\nwait 5.1");
    EXPECT_TRUE(logHas("Reward Ads Is Finished Successfully"));
    EXPECT_EQ(game.cell(4, 6), "gift");
    EXPECT_GE(game.board().coins, coins + 7);
    EXPECT_LE(game.board().coins, coins + 12);
    EXPECT_TRUE(spawner(game).gifttimeisOn);
    EXPECT_TRUE(spawner(game).WaitForMouseUp); // held until the next release or a cancel
}

TEST(VideoAdsScriptTest, AFinishedVideoOnAFullBoardPaysCoinsAndRestartsTheCooldownWithoutAGift) {
    TempFolder dir;
    GameSession game(dir.path());
    // No cell is freed in this test. The wait only outlasts the gift cool-down, which the
    // assertion below confirms.
    game.run("frames 1\nwait 182");
    ASSERT_FALSE(spawner(game).gifttimeisOn);
    const int coins = game.board().coins;
    game.run("control VideoAdsScript.GiftCatClickFinal\nwait 5.1");
    EXPECT_TRUE(spawner(game).gifttimeisOn);
    EXPECT_GE(game.board().coins, coins + 7);
    // Only the gift box depends on a free cell; the coins and the cool-down do not.
    EXPECT_EQ(game.world().findAllWithTag("gift").size(), 0u);
}

TEST(VideoAdsScriptTest, SkippedFailedOrOtherPlacementVideosCloseTheOfferWithNothingPaid) {
    // A skip, a failure and a video for another placement must all end the same way, down to the
    // log line.
    for (const char* setting : {"VideoStandIn.Outcome=skip", "VideoStandIn.Outcome=fail",
                                "VideoStandIn.PlacementId=another_placement"}) {
        TempFolder dir;
        GameSession game(dir.path(), sceneindex::game, 7, {setting});
        readyBoard(game);
        spawner(game).ChecknewApk = "1";
        game.run("control Cat.RewardCatButtonClick");
        const int coins = game.board().coins;
        // This is longer than the 5.1 s a finished video gets above, so that the panel has closed
        // too when it is checked.
        game.run("control VideoAdsScript.GiftCatClickFinal\nwait 6.2");
        EXPECT_TRUE(logHas("Rewaed is Skipped")) << setting;
        EXPECT_EQ(game.board().coins, coins) << setting;
        EXPECT_EQ(game.cell(4, 6), "") << setting;
        // The gift cool-down stays off here, unlike that of the rewarded ad, which restarts even
        // when the ad is closed early.
        EXPECT_FALSE(spawner(game).gifttimeisOn) << setting;
        EXPECT_FALSE(spawner(game).WaitForMouseUp) << setting;
        EXPECT_FALSE(panelShown(game, "RewardGiftPanel")) << setting;
    }
}

TEST(VideoAdsScriptTest, ShowBeforeInitialisationInitialisesAgainAndShowsTwoSecondsLaterIfReady) {
    const struct {
        const char* loadSeconds;
        bool shown;
    } cases[] = {{"VideoStandIn.LoadSeconds=2.5", true}, {"VideoStandIn.LoadSeconds=4", false}};
    for (const auto& c : cases) {
        TempFolder dir;
        GameSession game(dir.path(), sceneindex::game, 7, {c.loadSeconds});
        const int notReady = logCount("Reward Ads Is Not Ready");
        // Stops at 3.1 s, just after the delayed show, while a video that did start is still on
        // screen.
        game.run("wait 1\ncontrol VideoAdsScript.GiftCatClickFinal\nwait 2.1");
        EXPECT_EQ(game.world().service<platform::AdStage>().showing().has_value(), c.shown) << c.loadSeconds;
        EXPECT_EQ(logCount("Reward Ads Is Not Ready"), notReady + (c.shown ? 0 : 1)) << c.loadSeconds;
    }
}

// --- Threads ------------------------------------------------------------------------------------

class ThreadRecorder final : public platform::VideoAdsListener {
public:
    std::vector<std::thread::id> threads;
    void onVideoReady(const std::string&) override { threads.push_back(std::this_thread::get_id()); }
    // Errors are left out, so a run with an error in place of a notification falls short of the
    // three entries expected.
    void onVideoError(const std::string&) override {}
    void onVideoStarted(const std::string&) override { threads.push_back(std::this_thread::get_id()); }
    void onVideoFinished(const std::string&, platform::ShowResult) override {
        threads.push_back(std::this_thread::get_id());
    }
};

TEST(AdStandInsThreads, NotificationsFromTheSdkThreadAreHandledOnTheMainThread) {
    TempFolder dir;
    GameSession game(dir.path());
    auto& videos = game.world().service<platform::VideoAds>();
    ThreadRecorder recorder;
    // Declared after the recorder, so the registration ends before the recorder it refers to is
    // destroyed.
    platform::ListenerRegistration listening = videos.addListener(recorder);
    game.run("frames 1");
    // A default id stands for no thread, so the comparison below also fails if the callback never
    // runs.
    std::thread::id adThread;
    auto* ad = admob(game).rewardedAd.get();
    // Has to be set before the five-second delay ends, or the load could finish without being
    // recorded.
    ad->onAdLoaded = [&adThread](platform::RewardedAd&) { adThread = std::this_thread::get_id(); };
    game.run("wait 7");
    videos.show("Rewarded_Android");
    game.run("wait 5.1");
    EXPECT_EQ(adThread, std::this_thread::get_id());
    // Ready, started and finished make three. Without this check an empty list would pass the loop
    // below.
    ASSERT_EQ(recorder.threads.size(), 3u);
    for (std::thread::id id : recorder.threads) {
        EXPECT_EQ(id, std::this_thread::get_id());
    }
}

} // namespace
} // namespace game::test
