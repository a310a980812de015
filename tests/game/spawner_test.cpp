/*
 * Plays scripted sessions against the cat spawner and checks its timers, its board placements, the
 * offer labels and tables, and its panels. Each test opens a GameSession on its own temporary
 * folder and runs one frame before it touches the board or the spawner. Scripts then advance time
 * or fire controls, while some tests also free cells or set the spawner's fields directly to reach
 * a state quickly. Waits are chosen to land just before or just after a deadline, so changing a
 * duration in the spawner means recalculating them.
 */
#include "game/board/cat_spawner.h"
#include "tests/game/drag_script.h"
#include "tests/game/game_session.h"

#include <gtest/gtest.h>

namespace game::test {
namespace {

// Frees cells the way a deletion does: the cat goes at the end of the frame, the cell at once.
void freeCells(GameSession& game, std::initializer_list<std::pair<int, int>> cells) {
    Board& board = game.board();
    for (const auto& [x, y] : cells) {
        // The cell's handle is dereferenced to find the cat, so every listed cell must be
        // occupied, and the removal has to come before the handle is cleared.
        game.world().remove(*board.allcatsposition.at(x, y));
        board.allcatsposition.at(x, y) = {};
    }
}

Cat& spawner(GameSession& game) {
    return *game.world().findObjectOfType<Cat>();
}

// Neither lookup is checked, so the name must belong to an object in the loaded scene that carries
// a Text component.
std::string text(GameSession& game, const char* name) {
    return game.world().findByName(name)->getComponent<engine::Text>()->text;
}

TEST(Spawner, SpawnsIntoTheFirstFreeCellInScanOrder) {
    TempFolder dir;
    SaveDataa record;
    record.boardwidth = 8;
    record.boardheight = 8;
    record.catsOnBoard.assign(16, std::string("3"));
    writeBoard(dir.path(), record);
    GameSession game(dir.path());
    game.run("frames 1");
    // The cells are listed in the opposite order to the expected fill. The scan finishes one x
    // before moving to the next, so (0, 6) is filled before (2, 0).
    freeCells(game, {{2, 0}, {0, 6}});
    game.run("wait 15.1");
    EXPECT_EQ(game.cell(0, 6), "1");
    EXPECT_EQ(game.cell(2, 0), "");
    // The waits now total 30.1 seconds, just past the end of the second 15-second countdown.
    game.run("wait 15");
    EXPECT_EQ(game.cell(2, 0), "1");
    EXPECT_EQ(game.board().allcatsposition.at(2, 0)->position(), (engine::Vec3{2, 0, 0}));
}

TEST(Spawner, FullBoardShowsFullAndFreezesTheCountdownUntilACellFrees) {
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1\nwait 2");
    EXPECT_EQ(text(game, "CatText"), "Full");
    // Two seconds have passed on a full board, yet the countdown still holds its full 15.
    EXPECT_FLOAT_EQ(spawner(game).time, 15);
    EXPECT_FALSE(spawner(game).catcanmake);
    freeCells(game, {{4, 6}});
    game.run("frames 1");
    // One frame takes the time slightly below 15, and the label drops the fraction, giving 14.
    EXPECT_EQ(text(game, "CatText"), "14");
    game.run("wait 15\nframes 1");
    EXPECT_EQ(game.cell(4, 6), "1");
    EXPECT_EQ(text(game, "CatText"), "Full");
}

TEST(Spawner, TimedSpawnWhileACatIsHeldIsDroppedAndTheCountdownRestarts) {
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1");
    freeCells(game, {{4, 6}});
    game.run("press 0 0\nwait 15.2");
    EXPECT_EQ(game.cell(4, 6), "");
    // The countdown ran out about 0.2 seconds before this check and restarted at 15, so roughly
    // 14.8 remains. A spawn that was merely postponed would not show a fresh countdown.
    EXPECT_GT(spawner(game).time, 14.5f);
    game.run("release\nframes 1");
    EXPECT_FALSE(spawner(game).WaitForMouseUp);
}

TEST(Spawner, TwoMakeCatPressesInOneFrameBothPlaceACatAndDoNotRestartTheCountdown) {
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1");
    freeCells(game, {{4, 4}, {4, 6}});
    game.run("wait 3");
    const float before = spawner(game).time;
    // The two controls run with no frame between them, so the time must still equal the value
    // saved before them.
    game.run("control Cat.OnClickCatsMake\ncontrol Cat.OnClickCatsMake");
    EXPECT_EQ(game.cell(4, 4), "1");
    EXPECT_EQ(game.cell(4, 6), "1");
    EXPECT_FLOAT_EQ(spawner(game).time, before);
}

TEST(Spawner, MakeCatWhileHoldingOrFullPlacesNothingAndStillStopsTheAnimation) {
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1");
    engine::Animator* animation = spawner(game).CatAnim.get();
    animation->play("MakeCat");
    // The board is full, so the press places nothing, but it still schedules the stop: the
    // animation runs at 1.9 seconds and has ended by 2.1.
    game.run("control Cat.OnClickCatsMake\nwait 1.9");
    EXPECT_TRUE(animation->playing());
    game.run("wait 0.2");
    EXPECT_FALSE(animation->playing());

    freeCells(game, {{4, 6}});
    // The frame after the press lets the hold register before the control fires.
    game.run("press 0 0\nframes 1\ncontrol Cat.OnClickCatsMake\nframes 1");
    EXPECT_EQ(game.cell(4, 6), "");
}

TEST(Spawner, RewardPlacementAfterATimedSpawnInTheSameFrameWaits) {
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1");
    freeCells(game, {{4, 4}, {4, 6}});
    // Stop right after the frame of the timed spawn; a reward placement later in that frame
    // (an ad callback, a task) meets the used guard.
    for (int frame = 0; frame < 1000 && game.cell(4, 4).empty(); ++frame) {
        // Single frames are needed because a longer wait could run past the spawn frame, and the
        // guard would no longer be in its used state. The limit of 1000 makes a missing spawn fail
        // the assertion below instead of looping forever.
        game.run("frames 1");
    }
    Cat& cat = spawner(game);
    ASSERT_EQ(game.cell(4, 4), "1");
    EXPECT_FALSE(cat.catcanmake) << "the frame's placement used the guard";
    cat.makecat();
    EXPECT_EQ(game.cell(4, 6), "");
}

TEST(Spawner, RewardCountdownEndsOnFullAndGiftCountdownOnMinusOne) {
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1\nwait 239.5");
    EXPECT_EQ(text(game, "RewardCatText"), "0");
    EXPECT_TRUE(Cat::rewardtimeisOn);
    // About 240.9 seconds have passed, leaving about -0.9, which truncates to 0. The next 0.2
    // seconds bring it to about -1.1, which truncates to -1 and ends both countdowns.
    game.run("wait 1.4");
    EXPECT_EQ(text(game, "RewardCatText"), "0") << "the whole seconds stay 0 between +1 and -1";
    game.run("wait 0.2");
    EXPECT_EQ(text(game, "RewardCatText"), "Full");
    EXPECT_FALSE(Cat::rewardtimeisOn);
    EXPECT_FLOAT_EQ(spawner(game).rewardtime, 240);
    EXPECT_EQ(text(game, "RewardGiftText"), "-1");
    EXPECT_FALSE(spawner(game).gifttimeisOn);
}

TEST(Spawner, AvailableOffersBlinkTheirTables) {
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1");
    Cat& cat = spawner(game);
    // Clearing the flag makes the gift offer available without waiting out its countdown.
    cat.gifttimeisOn = false;
    std::set<std::tuple<float, float, float>> colours;
    for (int i = 0; i < 40; ++i) {
        game.run("wait 0.5");
        const engine::Color c = game.world().findByName("GiftCatTable")->getComponent<engine::Image>()->color;
        colours.insert({c.r, c.g, c.b});
    }
    const std::set<std::tuple<float, float, float>> allowed{
        {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, 0.5f, 0.5f}};
    // Three of the four colours are enough, so the test does not depend on every colour turning up
    // in the 40 samples.
    EXPECT_GE(colours.size(), 3u);
    for (const auto& c : colours) {
        EXPECT_TRUE(allowed.count(c));
    }
}

TEST(Spawner, AnOfferThatCoolsDownAgainShowsItsTableInItsOwnColour) {
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1");
    Cat& cat = spawner(game);
    cat.gifttimeisOn = false;
    cat.rewardtimeisOn = false;
    game.run("wait 3");
    cat.gifttimeisOn = true;
    cat.rewardtimeisOn = true;
    // A single frame must restore the default colour, whichever blink colour was showing when the
    // flags were set again.
    game.run("frames 1");
    for (const char* table : {"GiftCatTable", "SoofaCatTable"}) {
        EXPECT_EQ(game.world().findByName(table)->getComponent<engine::Image>()->color, engine::Color{})
            << table;
    }
}

TEST(Spawner, PanelsCloseAtOnceOrAfterTheirClosingAnimation) {
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1");
    Cat& cat = spawner(game);
    for (engine::ObjectHandle panel : {cat.RewardGetPanel, cat.WaitPanel}) {
        panel->setActive(true);
    }
    // The board is disabled first so that the check below proves a cancel control enabled it
    // again.
    game.run("control Board.DisabeleBoard\ncontrol Cat.RewardPanelCancel\ncontrol Cat.WaitPanelCancel");
    EXPECT_TRUE(game.board().object().activeSelf());
    EXPECT_FALSE(cat.RewardGetPanel->activeSelf());
    EXPECT_TRUE(cat.WaitPanel->activeSelf());
    EXPECT_EQ(cat.WaitPanel->getComponent<engine::Animator>()->state(), "WoodCancelDialog");
    game.run("wait 0.9");
    EXPECT_TRUE(cat.WaitPanel->activeSelf());
    game.run("wait 0.2");
    EXPECT_FALSE(cat.WaitPanel->activeSelf());
}

TEST(Spawner, ConfirmPanelCancelReleasesSpawningBeforeItsOneSecondWait) {
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1");
    freeCells(game, {{4, 6}});
    // About half a second of the countdown is left, so the spawn falls due inside the panel's
    // one-second closing wait.
    game.run("wait 14.5");
    Cat& cat = spawner(game);
    cat.ConfirmPanelGift->setActive(true);
    cat.WaitForMouseUp = true;
    game.run("control Cat.RewardCatButtonCancel");
    EXPECT_TRUE(cat.ConfirmPanelGift->getComponent<engine::Animator>()->getBool("CancelState"));
    EXPECT_FALSE(cat.WaitForMouseUp);
    game.run("wait 0.7");
    EXPECT_EQ(game.cell(4, 6), "1") << "a spawn due during the closing wait is placed";
    EXPECT_TRUE(cat.ConfirmPanelGift->activeSelf());
    // This brings the time since the cancel to 1.1 seconds, just past the closing wait.
    game.run("wait 0.4");
    EXPECT_FALSE(cat.ConfirmPanelGift->activeSelf());
}

TEST(Spawner, ReturnAndQuitControls) {
    TempFolder dir;
    GameSession game(dir.path());
    // The frame after the control lets the scene change take effect before the index is read.
    game.run("frames 1\ncontrol Cat.ReplayGamePanel\nframes 1");
    EXPECT_EQ(game.world().activeSceneIndex(), sceneindex::start);
    game.run("control BGSound.Playskipp\nframes 2\ncontrol Cat.ApplicationEnd\nframes 1");
    EXPECT_TRUE(game.runtime().finished());
}

} // namespace
} // namespace game::test
