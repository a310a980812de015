/*
 * Presses the two reward offers through a scripted game session and checks which panel opens,
 * whether the board stays visible and which cats the offers later put on it. The session's first
 * frame builds the board and the spawner; after that a test sets ChecknewApk by hand, waits 242 to
 * outlast the cool-down and frees cells to make room, so a single condition decides the press.
 * Levels are checked both in the grid and in the save file. The grid holds levels, while GiftCat
 * and the file hold entries, which are one lower.
 */
#include "game/board/gift_cat.h"
#include "platform/browser.h"
#include "tests/game/ads/ads_fixture.h"

#include <gtest/gtest.h>
#include <set>

namespace game::test {
namespace {

// Offer presses are tried against the version state, the cool-down and a full board, in order.
TEST(RewardOffers, VersionZeroWinsOverARunningCooldownAndAFullBoard) {
    TempFolder dir;
    // No service answers, so the version state stays "0" (the game's own would announce "1").
    GameSession game(dir.path(), sceneindex::game, 7, {"ServiceBaseUrl=http://127.0.0.1:1"});
    game.run("frames 1");
    // The default board starts with its cells filled, so the full-board refusal applies here as
    // well as the cool-down.
    ASSERT_TRUE(spawner(game).FullCat);
    for (const char* press : {"control Cat.winCatButtonClick", "control Cat.RewardCatButtonClick"}) {
        game.run(press);
        EXPECT_TRUE(panelShown(game, "NetworkErrorPanel")) << press;
        EXPECT_FALSE(boardShown(game)) << press;
        // The panel has to be gone and the board back before the loop presses the other offer,
        // otherwise the second round would start from the first one's panel.
        game.run("control Cat.NetworkErrorPanelCancel\nwait 1.1");
        EXPECT_FALSE(panelShown(game, "NetworkErrorPanel"));
        EXPECT_TRUE(boardShown(game));
    }
    // A press refused for the version state must not count towards the third press that shows the
    // wait panel.
    EXPECT_EQ(spawner(game).rewardclick, 0);
}

TEST(RewardOffers, EveryThirdPressDuringACooldownShowsTheWaitPanelAndTheCountCarriesOver) {
    const struct {
        const char* press;
        const char* waitPanel;
        // A pointer to member lets the same steps read each offer's own counter.
        int Cat::*clicks;
    } offers[] = {
        {"control Cat.winCatButtonClick", "WaitPanel", &Cat::rewardclick},
        {"control Cat.RewardCatButtonClick", "GiftWait", &Cat::giftclick},
    };
    for (const auto& offer : offers) {
        TempFolder dir;
        GameSession game(dir.path());
        game.run("frames 1");
        // "1" gets the press past the version check, so it reaches the cool-down that a new
        // session starts with.
        spawner(game).ChecknewApk = "1";
        game.run(offer.press);
        game.run(offer.press);
        EXPECT_FALSE(panelShown(game, offer.waitPanel)) << offer.press;
        EXPECT_TRUE(boardShown(game));
        game.run(offer.press);
        EXPECT_TRUE(panelShown(game, offer.waitPanel)) << offer.press;
        // The third press resets the count as it shows the panel, so the next two presses read 1
        // and 2 again.
        EXPECT_EQ(spawner(game).*offer.clicks, 0);
        game.run(offer.press);
        EXPECT_EQ(spawner(game).*offer.clicks, 1);
        game.run(offer.press);
        EXPECT_EQ(spawner(game).*offer.clicks, 2);
    }
    // The counter is not reset when the cool-down ends: the first press of the next one shows it.
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1");
    spawner(game).ChecknewApk = "1";
    // Two presses leave the count at 2, and the wait then outlasts the cool-down.
    game.run("control Cat.winCatButtonClick\ncontrol Cat.winCatButtonClick\nwait 242");
    ASSERT_FALSE(Cat::rewardtimeisOn);
    // Raising the flag by hand begins another cool-down without an ad; the next press makes the
    // count 3.
    Cat::rewardtimeisOn = true;
    game.run("control Cat.winCatButtonClick");
    EXPECT_TRUE(panelShown(game, "WaitPanel"));
}

TEST(RewardOffers, AFullBoardShowsTheDeletePanelAndNoAd) {
    TempFolder dir;
    GameSession game(dir.path());
    // With the cool-down over and no cell freed, the full board is the one refusal left once the
    // version is set.
    game.run("frames 1\nwait 242");
    spawner(game).ChecknewApk = "1";
    game.run("control Cat.winCatButtonClick");
    EXPECT_TRUE(panelShown(game, "DeletePanel"));
    EXPECT_FALSE(panelShown(game, "RewardGetPanel"));
    EXPECT_FALSE(spawner(game).WaitForMouseUp);
}

TEST(RewardOffers, AvailableOffersOpenTheirPanelsAndHoldSpawning) {
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1\nwait 242");
    spawner(game).ChecknewApk = "1";
    freeCells(game, {{4, 6}});
    // The frame between freeing the cell and pressing lets the game take note of the room.
    game.run("frames 1\ncontrol Cat.winCatButtonClick");
    EXPECT_TRUE(panelShown(game, "RewardGetPanel"));
    EXPECT_FALSE(boardShown(game));
    EXPECT_TRUE(spawner(game).WaitForMouseUp);
    EXPECT_TRUE(logHas("Admob"));
    // The second offer opens straight after the first is cancelled, so cancelling neither uses up
    // the free cell nor starts a cool-down that blocks the gift.
    game.run("control Cat.RewardPanelCancel\ncontrol Cat.RewardCatButtonClick");
    EXPECT_TRUE(panelShown(game, "RewardGiftPanel"));
    EXPECT_FALSE(boardShown(game));
}

// Keeps the links in the order they arrive and opens nothing, so a test can compare both their
// text and their number.
class RecordingBrowser final : public platform::Browser {
public:
    std::vector<std::string> opened;

private:
    void open(const std::string& link) override { opened.push_back(link); }
};

TEST(RewardOffers, ANewerBuildLinkOpensThroughTheSafeBrowserAndNothingElse) {
    TempFolder dir;
    GameSession game(dir.path());
    RecordingBrowser browser;
    game.world().provide<platform::Browser>(&browser);
    game.run("frames 1\nwait 242");
    // Room on the board and an ended cool-down leave the link as the sole reason for the offers
    // not to open.
    freeCells(game, {{4, 6}});
    game.run("frames 1");
    spawner(game).ChecknewApk = "https://example.com/purrvale-2.apk";
    for (const char* press : {"control Cat.winCatButtonClick", "control Cat.RewardCatButtonClick"}) {
        game.run(press);
    }
    // One entry for each of the two presses: the link opens again on a repeated press.
    EXPECT_EQ(browser.opened, (std::vector<std::string>{"https://example.com/purrvale-2.apk",
                                                        "https://example.com/purrvale-2.apk"}));
    EXPECT_TRUE(boardShown(game));
    EXPECT_FALSE(spawner(game).WaitForMouseUp);
    for (const char* panel : {"RewardGetPanel", "RewardGiftPanel", "NetworkErrorPanel", "DeletePanel"}) {
        EXPECT_FALSE(panelShown(game, panel)) << panel;
    }
    // A link that is not http(s) never reaches the browser.
    spawner(game).ChecknewApk = "file:///etc/passwd";
    game.run("control Cat.winCatButtonClick");
    // Still the two links from before, so the third press added nothing.
    EXPECT_EQ(browser.opened.size(), 2u);
}

// --- Levels placed ------------------------------------------------------------------------------

TEST(RewardOffers, RewardCatLevelFollowsTheHighestLevel) {
    // From 9 upwards the level is maxcat minus 6, so 9 gives 3 and 15 gives 9; at 8 it is the
    // fixed level 5.
    const struct {
        int maxcat;
        const char* level;
    } cases[] = {{8, "5"}, {9, "3"}, {10, "4"}, {15, "9"}};
    for (const auto& c : cases) {
        TempFolder dir;
        writeFullBoard(dir.path(), c.maxcat);
        GameSession game(dir.path());
        game.run("frames 1");
        // Of the two free cells the cat takes (2, 4), which comes first in the list order, and (4,
        // 6) stays empty.
        freeCells(game, {{2, 4}, {4, 6}});
        game.run("frames 1");
        spawner(game).MakeRewardCat();
        EXPECT_EQ(game.cell(2, 4), c.level) << "maxcat " << c.maxcat;
        EXPECT_EQ(game.cell(4, 6), "");
        game.settle();
        // Cells are two apart and the list runs along y first, four to a column: (2, 4) is 1 * 4 +
        // 2 = 6.
        EXPECT_EQ(savedBoard(dir.path()).catsOnBoard[6], std::to_string(std::stoi(c.level) - 1));
    }
}

TEST(RewardOffers, GiftCatLevelsAreDrawnNearTheHighestLevel) {
    TempFolder dir;
    writeFullBoard(dir.path(), 20);
    GameSession game(dir.path());
    game.run("frames 1");
    std::set<int> seen;
    // 400 draws are far more than the seven levels from 12 to 18, so the set's size shows that the
    // whole range comes up.
    for (int i = 0; i < 400; ++i) {
        const int entry = spawner(game).drawGiftCatEntry();
        EXPECT_GE(entry + 1, 12);
        EXPECT_LE(entry + 1, 18);
        seen.insert(entry + 1);
    }
    EXPECT_EQ(seen.size(), 7u);

    TempFolder low;
    writeFullBoard(low.path(), 10);
    GameSession lowGame(low.path());
    lowGame.run("frames 1");
    // Entry 4 is level 5, the same fixed level the reward cat has on a low board.
    EXPECT_EQ(spawner(lowGame).drawGiftCatEntry(), 4);
}

TEST(RewardOffers, APressedGiftBoxTurnsIntoItsGiftCatInItsCellAndTheRecordKeepsIt) {
    TempFolder dir;
    writeFullBoard(dir.path(), 20);
    GameSession game(dir.path());
    game.run("frames 1");
    freeCells(game, {{4, 6}});
    game.run("frames 1");
    spawner(game).MakeRewardGift();
    ASSERT_EQ(game.cell(4, 6), "gift");
    // The entry is read before the press, because the box and its GiftCat are gone afterwards.
    const int entry = game.board().allcatsposition.at(4, 6)->getComponent<GiftCat>()->catEntry;
    EXPECT_GE(entry, 11);
    EXPECT_LE(entry, 17);
    // Saved as its gift cat, so a reload gives the player that cat.
    game.settle();
    // (4, 6) is the last cell of a 6 by 8 board: 2 * 4 + 3 = 11.
    EXPECT_EQ(savedBoard(dir.path()).catsOnBoard[11], std::to_string(entry));

    game.run("press 4 6\nrelease\nframes 1");
    EXPECT_EQ(game.cell(4, 6), std::to_string(entry + 1));
    EXPECT_EQ(game.board().allcatsposition.at(4, 6)->position(), (engine::Vec3{4, 6, 0}));
    game.settle();
    EXPECT_EQ(savedBoard(dir.path()).catsOnBoard[11], std::to_string(entry));
    EXPECT_EQ(game.world().findAllWithTag("gift").size(), 0u);
}

TEST(RewardOffers, AGiftBoxSurvivesAReloadAsTheCatItHeld) {
    TempFolder dir;
    writeFullBoard(dir.path(), 12);
    int entry = 0;
    {
        // The inner scope ends the first session before the second opens the same folder; the
        // entry is kept outside it for the comparison.
        GameSession game(dir.path());
        game.run("frames 1");
        freeCells(game, {{0, 0}});
        game.run("frames 1");
        spawner(game).MakeRewardGift();
        entry = game.board().allcatsposition.at(0, 0)->getComponent<GiftCat>()->catEntry;
        game.quit();
    }
    GameSession again(dir.path());
    again.run("frames 1");
    EXPECT_EQ(again.cell(0, 0), std::to_string(entry + 1));
}

} // namespace
} // namespace game::test
