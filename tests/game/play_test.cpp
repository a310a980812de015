/*
 * Plays the board through scripted drags and checks merging, moving, deleting, growth and what
 * reaches the save file. Tests mostly write a record, start a GameSession, run a frame so the
 * board is built, then send dragScript lines and inspect the world. Saves are queued, so a test
 * calls settle before it decodes the file. Records hold a cat's level minus one, while cell()
 * gives the level itself, so a saved "3" is a cat tagged "4".
 */
#include "base/log.h"
#include "game/board/cat_spawner.h"
#include "tests/game/drag_script.h"
#include "tests/game/game_session.h"

#include <gtest/gtest.h>

namespace game::test {
namespace {

// `source` must name an object in the scene that has an AudioSource.
std::uint64_t plays(GameSession& game, const char* source) {
    return game.world().findByName(source)->getComponent<engine::AudioSource>()->playCount();
}

// A 6 × 8 board whose first two cells, (0, 0) and (0, 2), hold cats of `level`.
SaveDataa twoEqualCats(int level, int highest) {
    SaveDataa record = SaveDataa::defaultRecord();
    // Level 3 is stored as "2".
    record.catsOnBoard[0] = std::to_string(level - 1);
    record.catsOnBoard[1] = std::to_string(level - 1);
    record.Level = highest;
    return record;
}

// Takes the cat in (2, 0) to the delete bin. The path first leaves the board straight downwards
// and only then goes sideways, which keeps it clear of the cat in (4, 0). Tests use it to get an
// empty cell, and it also causes a save.
const std::string deleteCellTwoZero = dragScript({{2, 0}, {2, -2.9f}, {4, -2.9f}});

TEST(DragAndMerge, EqualCatsMergeIntoOneCatOfTheNextLevelInTheTouchedCellAndSaveAtOnce) {
    TempFolder dir;
    writeBoard(dir.path(), twoEqualCats(3, 10));
    GameSession game(dir.path());
    game.run("frames 1\npress 0 0\nframes 1");
    EXPECT_TRUE(game.world().findObjectOfType<Cat>()->WaitForMouseUp)
        << "the spawner pauses while a cat is held";
    // The press was already sent above, so its line is cut from the front of the script and only
    // the drags and the release remain.
    game.run(dragScript({{0, 0}, {0, 2}}).substr(std::string("press 0 0\n").size()));
    EXPECT_FALSE(game.world().findObjectOfType<Cat>()->WaitForMouseUp);
    EXPECT_EQ(game.cell(0, 2), "4");
    EXPECT_EQ(game.cell(0, 0), "");
    EXPECT_EQ(game.world().findAllWithTag("3").size(), 0u);
    EXPECT_EQ(game.board().coins, 0) << "a merge below the highest level pays nothing";
    EXPECT_EQ(plays(game, "MatchNoise0"), 1u);
    EXPECT_TRUE(game.world().findByName("RippleEffect")->getComponent<engine::ParticleEffect>()->playing());
    game.settle();
    const SaveDataa saved = savedBoard(dir.path());
    // An emptied cell is saved as "0", the same text as a level 1 cat, so it is filled again on
    // the next load.
    EXPECT_EQ(saved.catsOnBoard[0], std::optional<std::string>("0"));
    EXPECT_EQ(saved.catsOnBoard[1], std::optional<std::string>("3"));
    EXPECT_EQ(saved.Level, 10);
}

TEST(DragAndMerge, AMergeToANewLevelWritesTheSaveFileOnce) {
    TempFolder dir;
    writeBoard(dir.path(), twoEqualCats(3, 3));
    GameSession game(dir.path());
    const std::string drag = dragScript({{0, 0}, {0, 2}});
    const std::string release = "release\nframes 1\n";
    // Stops short of the release, so the cat is still held over its equal when the requests are
    // counted. `release` must match the end of dragScript's output exactly, since its length
    // decides the cut.
    game.run("frames 1\n" + drag.substr(0, drag.size() - release.size()));
    game.settle();
    const auto saveFile = dir.path() / "player01.dat";
    // Counted after settling and just before the release, so the difference covers the merge
    // alone.
    const std::uint64_t before = game.runtime().saveWriter().requests(saveFile);
    game.run(release);
    EXPECT_EQ(game.board().maxcat, 4);
    EXPECT_EQ(game.runtime().saveWriter().requests(saveFile) - before, 1u)
        << "the coin and the grid in one write";
    game.settle();
    EXPECT_EQ(savedBoard(dir.path()).coinss, 1);
}

// Level 4 beats the saved highest of 3, which pays the coin and plays MatchNoise1; the merge below
// the highest level plays MatchNoise0.
TEST(DragAndMerge, NewHighestLevelPaysExactlyOneCoinAndRaisesTheSavedLevel) {
    TempFolder dir;
    writeBoard(dir.path(), twoEqualCats(3, 3));
    GameSession game(dir.path());
    game.run("frames 1\n" + dragScript({{0, 0}, {0, 2}}));
    EXPECT_EQ(game.board().maxcat, 4);
    EXPECT_EQ(game.board().level, 4);
    EXPECT_EQ(game.board().coins, 1);
    EXPECT_EQ(plays(game, "MatchNoise1"), 1u);
    game.settle();
    const SaveDataa saved = savedBoard(dir.path());
    EXPECT_EQ(saved.coinss, 1);
    EXPECT_EQ(saved.Level, 4);
}

// An empty tile touched after the equal cat replaces it as the target, so the cat moves to (2, 0).
// An occupied tile does not: (0, 4) holds an unequal cat, and the merge in (0, 2) still takes
// place.
TEST(DragAndMerge, LatestContactWins) {
    struct Case {
        const char* what;
        std::vector<engine::Vec2> path;
        const char* atStart;
        const char* atEqualCat;
        const char* atTwoZero;
    };
    const Case cases[] = {
        {"equal cat, then an empty cell's tile: move", {{0, 0}, {0, 2}, {2, 0}}, "", "3", "3"},
        {"equal cat, then an occupied tile: merge", {{0, 0}, {0, 2}, {0, 4}}, "", "4", ""},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        writeBoard(dir.path(), twoEqualCats(3, 10));
        GameSession game(dir.path());
        game.run("frames 1\n" + deleteCellTwoZero);
        // Both cases rely on this cell being empty; otherwise the first path would not end in a
        // move.
        ASSERT_EQ(game.cell(2, 0), "");
        game.run(dragScript(c.path));
        EXPECT_EQ(game.cell(0, 0), c.atStart) << c.what;
        EXPECT_EQ(game.cell(0, 2), c.atEqualCat) << c.what;
        EXPECT_EQ(game.cell(2, 0), c.atTwoZero) << c.what;
    }
}

TEST(DragAndMerge, DropOnNothingReturnsTheCatAndSavesNothing) {
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1");
    const engine::ObjectHandle cat = game.board().allcatsposition.at(0, 0);
    // Leaves the board on the left and is released beside it, over no cell. Position, grid entry
    // and drawing order must all be back as they were before the press.
    game.run(dragScript({{0, 0}, {-1.6f, 0}, {-1.6f, 3}}));
    EXPECT_EQ(cat->position(), (engine::Vec3{0, 0, 0}));
    EXPECT_EQ(game.board().allcatsposition.at(0, 0), cat);
    EXPECT_EQ(cat->getComponent<engine::SpriteRenderer>()->sortingLayer, "Default");
    EXPECT_EQ(cat->getComponent<engine::SpriteRenderer>()->sortingOrder, 1);
    EXPECT_FALSE(base::fileExists(dir.path() / "player01.dat"));
}

TEST(DragAndMerge, HeldCatIsDrawnOnTheCatsLayerInFrontOfTheRestingCatsAndTheTiles) {
    TempFolder dir;
    GameSession game(dir.path());
    // No release is sent, so the cat is still held during the checks.
    game.run("frames 1\npress 0 0\nframes 1");
    const auto* renderer = game.board().allcatsposition.at(0, 0)->getComponent<engine::SpriteRenderer>();
    EXPECT_EQ(renderer->sortingLayer, "Cats");
    EXPECT_EQ(renderer->sortingOrder, 10);
    const engine::World& world = game.world();
    EXPECT_GT(engine::sortingLayerRank(world, "Cats"), engine::sortingLayerRank(world, "Default"));
    EXPECT_GT(engine::sortingLayerRank(world, "Default"), engine::sortingLayerRank(world, "Background"));
}

TEST(DragAndMerge, MoveToAnEmptyCellIsForgottenWhenTheAppQuitsBeforeTheNextSave) {
    TempFolder dir;
    SaveDataa record = SaveDataa::defaultRecord();
    // Entries run column by column with four rows each, so (2, 2) is 1 * 4 + 1 = 5.
    record.catsOnBoard[5] = "5"; // cell (2, 2)
    writeBoard(dir.path(), record);
    {
        GameSession game(dir.path());
        // The deletion saves the board, the move after it does not. The file therefore still has
        // "5" for (2, 2) and "0" for (2, 0), which load as levels 6 and 1.
        game.run("frames 1\n" + deleteCellTwoZero);
        game.run(dragScript({{2, 2}, {2, 0}}));
        EXPECT_EQ(game.cell(2, 0), "6");
        EXPECT_EQ(game.cell(2, 2), "");
    }
    GameSession again(dir.path());
    again.run("frames 1");
    EXPECT_EQ(again.cell(2, 2), "6");
    EXPECT_EQ(again.cell(2, 0), "1");
}

TEST(DragAndMerge, DeleteBinRemovesTheCatSavesItsCellAsZeroAndPlaysTheDeleteSound) {
    TempFolder dir;
    SaveDataa record = SaveDataa::defaultRecord();
    record.catsOnBoard[8] = "6"; // cell (4, 0)
    writeBoard(dir.path(), record);
    GameSession game(dir.path());
    game.run("frames 1");
    // The handle is taken before the drag so that alive() can show the object itself is gone, not
    // only its grid entry.
    const engine::ObjectHandle cat = game.board().allcatsposition.at(4, 0);
    game.run(dragScript({{4, 0}, {4, -2.9f}}));
    EXPECT_FALSE(cat.alive());
    EXPECT_EQ(game.cell(4, 0), "");
    EXPECT_GE(plays(game, "DeleteSound"), 1u);
    game.settle();
    EXPECT_EQ(savedBoard(dir.path()).catsOnBoard[8], std::optional<std::string>("0"));
}

TEST(DragAndMerge, MergesAtGrowthLevelsMarkTheGrowthAndOnlyTableLevelsGrow) {
    struct Case {
        int level;
        bool flagAfter;
        int savedWidth;
        std::size_t entries;
    };
    // Two cats one level lower merge into `level`. 21 leaves the flag set and the board at 3
    // columns of 4, 12 entries; 31 grows it to width 8 with 16 entries and ends with the flag
    // down; 22 does neither.
    const Case cases[] = {{21, true, 6, 12}, {31, false, 8, 16}, {22, false, 6, 12}};
    for (const Case& c : cases) {
        TempFolder dir;
        writeBoard(dir.path(), twoEqualCats(c.level - 1, c.level - 1));
        GameSession game(dir.path());
        // The extra frames leave time for a growth to be carried out after the merge.
        game.run("frames 1\n" + dragScript({{0, 0}, {0, 2}}) + "frames 3");
        EXPECT_EQ(game.board().maxcat, c.level);
        EXPECT_EQ(game.board().BoardUpdate, c.flagAfter) << c.level;
        EXPECT_EQ(game.record().boardwidth, c.savedWidth) << c.level;
        EXPECT_EQ(game.record().catsOnBoard.size(), c.entries) << c.level;
    }
}

TEST(DragAndMerge, TopLevelCatsDoNotMerge) {
    TempFolder dir;
    writeBoard(dir.path(), twoEqualCats(200, 200));
    // The log is shared by the whole process, so it is emptied to make sure the message found
    // below comes from this session.
    base::Log::clear();
    GameSession game(dir.path());
    game.run("frames 1");
    const engine::ObjectHandle dragged = game.board().allcatsposition.at(0, 0);
    game.run(dragScript({{0, 0}, {0, 2}}));
    EXPECT_EQ(game.cell(0, 0), "200");
    EXPECT_EQ(game.cell(0, 2), "200");
    EXPECT_EQ(dragged->position(), (engine::Vec3{0, 0, 0}));
    EXPECT_TRUE(logHas("top level"));
}

// Fractions go to the next whole number further from zero, so 1.2 gives 2 and -0.8 gives -1, while
// whole values stay. cellCoordinate follows another rule: the same -0.8 gives 0.
TEST(DragAndMerge, RoundingAwayFromZero) {
    const std::pair<float, int> cases[] = {{1.2f, 2}, {-0.8f, -1}, {4.0f, 4},
                                           {0.0f, 0}, {-2.0f, -2}, {3.01f, 4}};
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(ConvertInt(value), expected) << value;
    }
    EXPECT_EQ(cellCoordinate(-0.8f), 0);
}

} // namespace
} // namespace game::test
