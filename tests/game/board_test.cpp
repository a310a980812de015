/*
 * Checks how the board is built from its save record, written back, grown and shown, by running
 * whole game sessions over a temporary data directory. Most tests write or default a record, start
 * a session, run a frame and read cells by the tag of the cat in them; tests of persistence end
 * one session and open a second on the same directory. Cats stand on even coordinates, and the
 * saved list fills a column from y = 0 upwards before it moves to the next x. An entry is one less
 * than the level on the cat's tag, so "4" becomes a cat tagged "5".
 */
#include "base/base64.h"
#include "base/log.h"
#include "base/picture.h"
#include "game/state/pref_keys.h"
#include "tests/game/game_session.h"

#include <gtest/gtest.h>
#include <limits>
#include <set>

namespace game::test {
namespace {

TEST(BoardGrid, DefaultRecordBuildsTwelveLevelOneCatsAboveNamedTiles) {
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1");
    Board& board = game.board();
    int cats = 0;
    forEachCell(6, 8, [&](int x, int y) {
        engine::GameObject* cat = board.allcatsposition.at(x, y).get();
        engine::GameObject* tile = board.alltableposition.at(x, y).get();
        // A failed ASSERT inside the lambda leaves just this call: the remaining cells are still
        // visited, and the cell is missing from the count below.
        ASSERT_NE(cat, nullptr);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(cat->tag(), "1");
        EXPECT_EQ(cat->position(), (engine::Vec3{float(x), float(y), 0}));
        EXPECT_EQ(cat->parent(), &board.object());
        EXPECT_EQ(tile->tag(), "pallet");
        EXPECT_FLOAT_EQ(tile->position().y, float(y) - 0.8f);
        EXPECT_EQ(tile->name(), "( " + std::to_string(x) + ", " + std::to_string(y) + " )");
        ++cats;
    });
    // 6 × 8 gives 3 columns of 4 cats. The count also proves that the callback ran, without which
    // the checks inside it would pass unseen.
    EXPECT_EQ(cats, 12);
    EXPECT_NE(game.world().findByName("( 2, 4 )"), nullptr);
}

TEST(BoardGrid, AbsentEntriesDoNotAdvanceTheListAndUnparsableOnesGiveLevelOne) {
    TempFolder dir;
    SaveDataa stored = SaveDataa::defaultRecord();
    stored.catsOnBoard = entries({"4", "abc", "6", nullptr, "2", "3"});
    writeBoard(dir.path(), stored);
    GameSession game(dir.path());
    game.run("frames 1");
    EXPECT_EQ(game.cell(0, 0), "5");
    EXPECT_EQ(game.cell(0, 2), "1") << "unparsable text";
    EXPECT_EQ(game.cell(0, 4), "7");
    // An absent entry is not consumed, so every later cell meets it again.
    EXPECT_EQ(game.cell(0, 6), "1");
    // Had the absent entry been skipped, "2" would stand here as a level-3 cat. The list stays at
    // its fourth entry instead, so "2" and "3" are not reached.
    EXPECT_EQ(game.cell(2, 0), "1");
    EXPECT_EQ(game.cell(4, 6), "1");
}

TEST(BoardGrid, SaveQuitAndStartAgainRestoresTheSameBoard) {
    TempFolder dir;
    SaveDataa stored = SaveDataa::defaultRecord();
    stored.catsOnBoard = entries({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"});
    stored.Level = 12;
    stored.coinss = 8;
    writeBoard(dir.path(), stored);
    std::vector<std::string> before;
    {
        GameSession game(dir.path());
        game.run("frames 1");
        // Saving turns tags back into entries, "12" into "11", so the file must equal the record
        // it was loaded from, coins and level included.
        game.board().SaveGamePosition();
        forEachCell(6, 8, [&](int x, int y) { before.push_back(game.cell(x, y)); });
    }
    EXPECT_EQ(savedBoard(dir.path()), stored);
    GameSession again(dir.path());
    again.run("frames 1");
    std::vector<std::string> after;
    forEachCell(6, 8, [&](int x, int y) { after.push_back(again.cell(x, y)); });
    EXPECT_EQ(after, before);
    // Pins one real value, since two boards that both came up empty would also compare equal.
    EXPECT_EQ(after.back(), "12");
}

TEST(BoardGrid, GiftBoxCellsAreSavedAsZeroAndComeBackAsLevelOneCats) {
    TempFolder dir;
    {
        GameSession game(dir.path());
        game.run("frames 1");
        Board& board = game.board();
        game.world().remove(*board.allcatsposition.at(2, 2));
        // The cell must be pointed at the new box by hand, because saving reads the cells and not
        // the objects in the world.
        board.allcatsposition.at(2, 2) =
            game.world().instantiate(board.GiftBox1, {2, 2, 0}, &board.object()).handle();
        board.SaveGamePosition();
        // Cell (2, 2) is entry 5: the four entries of column x = 0 come first, then y = 0 and y =
        // 2 of the next column.
        EXPECT_EQ(game.record().catsOnBoard[5], std::optional<std::string>("0"));
    }
    GameSession again(dir.path());
    again.run("frames 1");
    // "0" is also what a level-1 cat is saved as, so the list cannot tell that a box stood here.
    EXPECT_EQ(again.cell(2, 2), "1");
}

TEST(BoardGrid, EntryAboveTheTopTemplateGivesTheTopCatAndALogLine) {
    TempFolder dir;
    SaveDataa stored = SaveDataa::defaultRecord();
    // Entry 250 would mean level 251, above the top cat's 200, and -3 would mean level -2. Each is
    // brought to the nearest level that exists.
    stored.catsOnBoard[0] = "250";
    stored.catsOnBoard[1] = "-3";
    writeBoard(dir.path(), stored);
    // The log is shared by the whole process, so a line left by an earlier test could otherwise
    // satisfy the check at the end.
    base::Log::clear();
    GameSession game(dir.path());
    game.run("frames 1");
    EXPECT_EQ(game.cell(0, 0), "200");
    EXPECT_EQ(game.cell(0, 2), "1");
    EXPECT_TRUE(logHas("no cat template for entry 250"));
}

TEST(BoardGrid, GrowthLevelResizesTheSavedListAndTheNextStartBuildsTheBiggerBoard) {
    TempFolder dir;
    SaveDataa stored = SaveDataa::defaultRecord();
    stored.catsOnBoard[4] = "7";
    stored.Level = 31;
    writeBoard(dir.path(), stored);
    {
        GameSession game(dir.path());
        game.run("frames 1");
        // The flag is raised by hand because no cat is merged here; the growth itself is done by
        // the frames that follow.
        game.board().BoardUpdate = true;
        game.run("frames 2");
        EXPECT_FALSE(game.board().BoardUpdate);
        EXPECT_EQ(game.record().boardwidth, 8);
        // 8 / 2 columns of 8 / 2 rows make 16 entries, four more than before.
        EXPECT_EQ(game.record().catsOnBoard.size(), 16u);
        EXPECT_EQ(game.board().width, 6) << "the board on screen keeps its size until the next load";
        // Saves while the board on screen is still 6 wide and the list already has 16 entries. The
        // second session shows that the new width and the old cats both survive this.
        game.board().SaveGamePosition();
    }
    GameSession again(dir.path());
    again.run("frames 1");
    EXPECT_EQ(again.board().width, 8);
    // A column still holds four entries, so entry 4 remains the first of column x = 2, and its "7"
    // gives level 8.
    EXPECT_EQ(again.cell(2, 0), "8") << "old cats keep their cells when only the width grows";
    for (int y = 0; y < 8; y += 2) {
        EXPECT_EQ(again.cell(6, y), "1");
    }
}

TEST(BoardGrid, GrowingTheHeightMovesCatsByTheirFlatIndex) {
    TempFolder dir;
    SaveDataa stored;
    stored.boardwidth = 8;
    stored.boardheight = 8;
    stored.Level = 41;
    stored.catsOnBoard.assign(16, std::string("0"));
    stored.catsOnBoard[4] = "9";
    writeBoard(dir.path(), stored);
    {
        GameSession game(dir.path());
        game.run("frames 1");
        EXPECT_EQ(game.cell(2, 0), "10");
        game.board().BoardUpdate = true;
        game.run("frames 2");
        // 8 / 2 columns of 10 / 2 rows make 20 entries.
        EXPECT_EQ(game.record().catsOnBoard.size(), 20u);
        game.board().SaveGamePosition();
    }
    GameSession again(dir.path());
    again.run("frames 1");
    EXPECT_EQ(again.board().height, 10);
    // With height 8 entry 4 was the first of the second column, at (2, 0). With height 10 a column
    // holds five entries, so the same index is now the last of the first column, at (0, 8).
    EXPECT_EQ(again.cell(0, 8), "10");
}

TEST(BoardGrid, GrowthFlagWaitsAtLevelsOutsideTheTable) {
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1");
    game.board().maxcat = 21;
    game.board().BoardUpdate = true;
    game.run("frames 10");
    EXPECT_TRUE(game.board().BoardUpdate);
    EXPECT_EQ(game.record().boardwidth, 6);
    EXPECT_EQ(game.record().catsOnBoard.size(), 12u);
    // The flag is not raised again: it is still up from before, and reaching a growth level is
    // enough to let the waiting growth happen.
    game.board().maxcat = 31;
    game.run("frames 2");
    EXPECT_FALSE(game.board().BoardUpdate);
    EXPECT_EQ(game.record().boardwidth, 8);
}

TEST(BoardGrid, RewardButtonShowsTheRewardCatOfTheHighestLevel) {
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1");
    Board& board = game.board();
    auto shown = [&] { return board.rewardCatButton->getComponent<engine::Image>()->sprite.id; };
    // The reward level is seven below the highest, but the picture's number does not follow it
    // evenly: 8 gives reward 1 and cat/5, 9 gives 2 and cat/3, 40 gives 33 and cat/34. Highest
    // level 1 gives -6, which shows cat/5 too. It comes after 40 so that cat/5 has to be set anew.
    const std::pair<int, const char*> cases[] = {{8, "cat/5"}, {9, "cat/3"}, {40, "cat/34"}, {1, "cat/5"}};
    for (const auto& [maxcat, sprite] : cases) {
        board.maxcat = maxcat;
        game.run("frames 1");
        EXPECT_EQ(shown(), sprite) << maxcat;
        EXPECT_EQ(board.rewardcat, maxcat - 7);
    }
    board.soofacaton = false;
    // Reward level 13 would change the picture if the flag were on; cat/5 is left from the last
    // case above.
    board.maxcat = 20;
    game.run("frames 1");
    EXPECT_EQ(shown(), "cat/5") << "without soofacaton the picture stays";
}

TEST(BoardGrid, CoinAndLevelTextsFollowTheBoardAndTheRecord) {
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1");
    game.board().LevelUpCoins();
    // The two texts have different sources: coins come from the board's own count, the level from
    // the record.
    game.record().Level = 14;
    game.run("frames 1");
    EXPECT_EQ(game.world().findByName("CoinsText")->getComponent<engine::Text>()->text, "1");
    EXPECT_EQ(game.world().findByName("LevelText")->getComponent<engine::Text>()->text, "14");
    // Saves are queued, so the file can be read back reliably only after the queue has been
    // written out.
    game.settle();
    EXPECT_EQ(savedBoard(dir.path()).coinss, 1);
}

TEST(BoardGrid, RewardAdCoinsPaySevenToTwelveAndSave) {
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1");
    Board& board = game.board();
    std::set<int> seen;
    for (int i = 0; i < 300; ++i) {
        const int before = board.coins;
        board.RewardAdCoins();
        seen.insert(board.coins - before);
    }
    // Equality checks both bounds and that each of the six amounts turns up. The session's default
    // seed is fixed, so a run can be repeated.
    EXPECT_EQ(seen, (std::set<int>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(game.record().coinss, board.coins);
    game.settle();
    EXPECT_EQ(savedBoard(dir.path()).coinss, board.coins);
}

// A count at the top once wrapped round to a debt of two billion at the next new level.
TEST(BoardGrid, CoinsAtTheTopStayThereWhateverALevelOrAnAdPays) {
    constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
    TempFolder dir;
    SaveDataa stored = SaveDataa::defaultRecord();
    stored.coinss = top;
    writeBoard(dir.path(), stored);
    GameSession game(dir.path());
    game.run("frames 1");
    Board& board = game.board();
    // Makes sure that loading kept the top value, or the payments below would not start at the
    // limit.
    ASSERT_EQ(board.coins, top);
    board.LevelUpCoins();
    board.RewardAdCoins();
    game.run("frames 1");
    EXPECT_EQ(board.coins, top);
    EXPECT_EQ(game.record().coinss, top);
    EXPECT_EQ(game.world().findByName("CoinsText")->getComponent<engine::Text>()->text, "2147483647");
    // The rising "+N" of a jump from the bottom to the top, as a service's record can make.
    board.coins = std::numeric_limits<std::int32_t>::min();
    // This frame lets the board take in the lowest value first. The next one then sees a rise of
    // 4294967295, which does not fit in 32 bits.
    game.run("frames 1");
    board.coins = top;
    game.run("frames 1");
    game.settle();
    EXPECT_EQ(savedBoard(dir.path()).coinss, top);
}

TEST(BoardGrid, AccountTextsAndPicture) {
    // Four pixels of four bytes each, which makes the 16 bytes.
    base::Texture square{2, 2, std::vector<std::uint8_t>(16, 200)};
    const std::string png = base::encodeBase64(base::encodePng(square));
    struct Case {
        bool stored;
        std::string picture;
        const char* name;
        const char* code;
        bool texture;
    };
    // The rows without a texture stop at different steps: nothing stored, text that is not base64,
    // and valid base64 whose three bytes are no picture. The name and the code must show in spite
    // of a bad picture.
    const Case cases[] = {
        {false, "", "username", "Login with Facebook", false},
        {true, png, "tom", "tom123", true},
        {true, "not base64!", "tom", "tom123", false},
        {true, base::encodeBase64(std::vector<std::uint8_t>{1, 2, 3}), "tom", "tom123", false},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        if (c.stored) {
            // Written before the session is created, which opens the same preferences file.
            storePrefs(dir.path(), [&](engine::Preferences& p) {
                p.setString(prefkey::fbservername, "tom");
                p.setString(prefkey::fbserverimage, c.picture);
                p.setString(prefkey::fbserverreference, "tom123");
            });
        }
        GameSession game(dir.path());
        game.run("frames 1");
        Board& board = game.board();
        EXPECT_EQ(board.FB_userName[0]->text, c.name);
        EXPECT_EQ(board.FB_userName[1]->text, c.code);
        const engine::Sprite& sprite = board.image->sprite;
        EXPECT_EQ(sprite.texture != nullptr, c.texture) << c.picture;
        if (c.texture) {
            EXPECT_EQ(sprite.rectWidth, 2);
            EXPECT_EQ(sprite.pivot, (engine::Vec2{0.5f, 0.5f}));
        }
    }
}

TEST(BoardGrid, HidingTheBoardHidesItsCatsAndDropsTheFetchedFlag) {
    TempFolder dir;
    GameSession game(dir.path());
    game.run("frames 1");
    // Set by hand so that its absence afterwards can be put down to hiding the board.
    game.prefs().setInt(prefkey::fetchdatacompleteLoadScene, 1);
    game.run("control Board.DisabeleBoard");
    // The cats are children of the board, so they turn inactive in the hierarchy through their
    // parent without being switched off one by one.
    EXPECT_FALSE(game.board().allcatsposition.at(0, 0)->activeInHierarchy());
    EXPECT_FALSE(game.prefs().has(prefkey::fetchdatacompleteLoadScene));
    game.run("control Board.EnableBoard");
    EXPECT_TRUE(game.board().allcatsposition.at(0, 0)->activeInHierarchy());
}

} // namespace
} // namespace game::test
