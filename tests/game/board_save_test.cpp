/*
 * Follows the board record from its encoding through loading, background saving and failing disks.
 * A test puts files or preferences into a folder first, because the record is already loaded when
 * the GameSession constructor returns. FirstTime and fetchData in the preferences decide whether
 * that record is the stored board, a fresh one or one rebuilt from fetched progress. Saves go to a
 * writer on another thread, so a test lets the session settle, quit or end before it reads the
 * file back. Write failures come back to the main thread at a frame, which logs them and shows the
 * notice.
 */
#include "base/backups.h"
#include "base/log.h"
#include "game/presentation/state_sign.h"
#include "game/state/pref_keys.h"
#include "tests/game/game_session.h"
#include "tests/support/small_filesystem.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace game::test {
namespace {

// The expected size and the two list entries that a fetched level may seed; the remaining entries
// are checked to be "0".
struct FetchedCase {
    std::int32_t level;
    std::int32_t width;
    std::int32_t height;
    const char* entry4;
    const char* entry5;
};

TEST(BoardSaveRecord, FetchedLevelGivesTheBoardSizeAndSeedsTwoTopCatsFromLevelSeven) {
    // From level 7 the seeds are level minus 2 and level minus 1 as entries, so 31 gives "29" and
    // "30", which are cats of level 30 and 31. Level 201 still seeds its cats although its size
    // falls back to 6 by 8.
    const FetchedCase cases[] = {
        {6, 6, 8, "0", "0"},    {7, 6, 8, "5", "6"},         {30, 6, 8, "28", "29"},
        {31, 8, 8, "29", "30"}, {200, 14, 18, "198", "199"}, {201, 6, 8, "199", "200"},
        {0, 6, 8, "0", "0"},
    };
    for (const FetchedCase& c : cases) {
        const SaveDataa record = SaveDataa::fromFetchedProgress(c.level, 17);
        EXPECT_EQ(record.boardwidth, c.width) << c.level;
        EXPECT_EQ(record.boardheight, c.height) << c.level;
        EXPECT_EQ(record.Level, c.level);
        EXPECT_EQ(record.coinss, 17);
        // A cell covers two units each way: 6 by 8 gives 3 * 4 = 12 entries, 14 by 18 gives 7 * 9
        // = 63.
        ASSERT_EQ(record.catsOnBoard.size(), static_cast<std::size_t>((c.width / 2) * (c.height / 2)));
        for (std::size_t i = 0; i < record.catsOnBoard.size(); ++i) {
            const char* expected = i == 4 ? c.entry4 : (i == 5 ? c.entry5 : "0");
            EXPECT_EQ(record.catsOnBoard[i], std::optional<std::string>(expected))
                << c.level << " entry " << i;
        }
    }
}

TEST(BoardSaveRecord, RoundTripsThroughTheFileFormatWithAbsentEntries) {
    SaveDataa record = SaveDataa::defaultRecord();
    record.coinss = -3;
    record.Level = 12;
    // An absent entry, text that is no number and negative coins must all come back unchanged: the
    // file format keeps them as they are, and the board deals with them when it builds its cells.
    record.catsOnBoard[3] = std::nullopt;
    record.catsOnBoard[7] = "abc";
    const auto decoded = decodeSaveDataa(encodeSaveDataa(record));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(*decoded, record);
}

TEST(BoardSaveRecord, DecodingRefusesOtherRecordsAndBoardSizesTheGameNeverMakes) {
    SaveDataa oddSize = SaveDataa::defaultRecord();
    oddSize.boardwidth = 7;
    SaveDataa huge = SaveDataa::defaultRecord();
    huge.boardheight = 4000;
    // Encoding accepts these sizes; the refusal comes from decoding, before a board could be built
    // from them.
    EXPECT_FALSE(decodeSaveDataa(encodeSaveDataa(oddSize)).ok());
    EXPECT_FALSE(decodeSaveDataa(encodeSaveDataa(huge)).ok());
    const std::vector<std::uint8_t> notNrbf{1, 2, 3};
    EXPECT_FALSE(decodeSaveDataa(notNrbf).ok());
}

TEST(BoardLoad, FreshInstallUsesTheDefaultRecordAndWritesItOnlyAtTheNextSave) {
    TempFolder dir;
    GameSession game(dir.path());
    EXPECT_EQ(game.record(), SaveDataa::defaultRecord());
    game.run("frames 2");
    // Loading and running frames leave the folder without a save file; quitting writes the first
    // one.
    EXPECT_FALSE(base::fileExists(dir.path() / "player01.dat"));
    game.quit();
    EXPECT_EQ(savedBoard(dir.path()), SaveDataa::defaultRecord());
}

TEST(BoardLoad, FirstTimeSavesAFreshBoardBeforeTheSceneReloadsSoANewAccountInheritsNothing) {
    TempFolder dir;
    // Coins, level and first cat all differ from the default record, so a leftover of the old
    // account would show up in the comparisons.
    SaveDataa stored = SaveDataa::defaultRecord();
    stored.coinss = 40;
    stored.Level = 9;
    stored.catsOnBoard[0] = "8";
    writeBoard(dir.path(), stored);
    storePrefs(dir.path(), [](engine::Preferences& p) { p.setInt(prefkey::FirstTime, 1); });

    GameSession game(dir.path());
    EXPECT_EQ(game.record(), SaveDataa::defaultRecord());
    // The flag is used up by the load; if it stayed, the scene reload that follows would reset the
    // board once more.
    EXPECT_FALSE(game.prefs().has(prefkey::FirstTime));
    game.settle();
    EXPECT_EQ(savedBoard(dir.path()), SaveDataa::defaultRecord()) << "saved before the reload";
    // A handle can outlive its object and tell that it is gone, which a plain pointer could not.
    const engine::ObjectHandle firstBoard = game.board().object().handle();

    game.run("frames 1");
    EXPECT_FALSE(firstBoard.alive()) << "the first load asked for the game scene again";
    // The reloaded scene needs a frame of its own before its grid can be read.
    game.run("frames 1");
    EXPECT_EQ(game.record(), SaveDataa::defaultRecord());
    EXPECT_EQ(game.cell(0, 0), "1");
    EXPECT_EQ(game.board().coins, 0);
}

TEST(BoardLoad, FirstTimeOtherThanOneIsIgnoredAndStaysStored) {
    TempFolder dir;
    SaveDataa stored = SaveDataa::defaultRecord();
    stored.coinss = 5;
    writeBoard(dir.path(), stored);
    storePrefs(dir.path(), [](engine::Preferences& p) { p.setInt(prefkey::FirstTime, 2); });
    GameSession game(dir.path());
    game.run("frames 2");
    EXPECT_EQ(game.record(), stored);
    // A value other than 1 neither resets the board nor gets cleaned up.
    EXPECT_EQ(game.prefs().getInt(prefkey::FirstTime), 2);
}

TEST(BoardLoad, FetchedProgressRebuildsSavesAndIsNotUploadedAgain) {
    TempFolder dir;
    storePrefs(dir.path(), [](engine::Preferences& p) {
        p.setInt(prefkey::fetchData, 1);
        p.setInt(prefkey::datalevel, 31);
        p.setInt(prefkey::datacoins, 55);
        // The account keys make an upload possible; without them its absence at the end would
        // prove nothing.
        p.setString(prefkey::fbservername, "tom");
        p.setString(prefkey::fbserverimage, "");
        p.setString(prefkey::fbserverreference, "tom42");
    });
    base::Log::clear();
    GameSession game(dir.path());
    // The hand-over is consumed during the load, so the next load does not rebuild the board a
    // second time.
    EXPECT_FALSE(game.prefs().has(prefkey::fetchData));
    game.settle();
    EXPECT_EQ(savedBoard(dir.path()), SaveDataa::fromFetchedProgress(31, 55));
    game.run("frames 1");
    EXPECT_FALSE(game.prefs().has(prefkey::fetchdatacompleteLoadScene));
    EXPECT_EQ(game.board().width, 8);
    EXPECT_EQ(game.board().coins, 55);
    // The 8 by 8 board has four cells to a column, so entries 4 and 5 land at (2, 0) and (2, 2),
    // and "29" and "30" become levels 30 and 31.
    EXPECT_EQ(game.cell(2, 0), "30");
    EXPECT_EQ(game.cell(2, 2), "31");
    EXPECT_FALSE(logHas("progress upload")) << "progress just fetched is not sent back";
}

TEST(BoardLoad, LoggedInBoardStartsTheProgressUpload) {
    TempFolder dir;
    // The same account keys as in the fetched case but without fetchData, which is what makes the
    // upload start.
    storePrefs(dir.path(), [](engine::Preferences& p) {
        p.setString(prefkey::fbservername, "tom");
        p.setString(prefkey::fbserverimage, "");
        p.setString(prefkey::fbserverreference, "tom42");
    });
    base::Log::clear();
    GameSession game(dir.path());
    game.run("frames 1");
    game.run("settle");
    EXPECT_TRUE(logHas("progress upload: HTTP error 401"))
        << "the upload reached the game's own service, strict and without a login in this run";
}

TEST(BoardLoad, DamagedFileIsSetAsideNeverOverwrittenAndTheBoardStartsFromDefaults) {
    TempFolder dir;
    const std::vector<std::uint8_t> garbage{'n', 'o', 't', ' ', 'a', ' ', 's', 'a', 'v', 'e'};
    // The second round finds the first damaged copy still in the folder, so the new one gets the
    // next free name instead of replacing it.
    for (const char* aside : {"player01.dat.damaged", "player01.dat.damaged.1"}) {
        ASSERT_TRUE(base::writeFileAtomically(dir.path() / "player01.dat", garbage).ok());
        base::Log::clear();
        {
            // The session has to end before the checks, as it writes the default record where the
            // damaged file was.
            GameSession game(dir.path());
            EXPECT_EQ(game.record(), SaveDataa::defaultRecord());
            game.run("frames 1");
            EXPECT_EQ(game.board().allcatsposition.at(4, 6)->tag(), "1");
        }
        auto kept = base::readWholeFile(dir.path() / aside);
        ASSERT_TRUE(kept.ok()) << aside;
        EXPECT_EQ(*kept, garbage);
        EXPECT_TRUE(logHas("player01.dat is unreadable"));
        EXPECT_EQ(savedBoard(dir.path()), SaveDataa::defaultRecord());
    }
}

TEST(BoardLoad, ShortCellListIsExtendedWithLevelOneEntries) {
    TempFolder dir;
    SaveDataa stored = SaveDataa::defaultRecord();
    // Two of the twelve entries a 6 by 8 board needs; the load fills up the other ten with "0",
    // which is level one.
    stored.catsOnBoard = entries({"3", "4"});
    writeBoard(dir.path(), stored);
    GameSession game(dir.path());
    EXPECT_EQ(game.record().catsOnBoard.size(), 12u);
    EXPECT_EQ(game.record().catsOnBoard[11], std::optional<std::string>("0"));
}

TEST(BoardLoad, QuitStoresCoinsButTheNextLoadTakesCoinsFromItsBranch) {
    TempFolder dir;
    {
        GameSession game(dir.path());
        // Changed in the record alone, so PrefCoins can have got the 23 only from quitting.
        game.record().coinss = 23;
        game.quit();
        EXPECT_EQ(game.prefs().getInt(prefkey::PrefCoins), 23);
    }
    storePrefs(dir.path(), [](engine::Preferences& p) {
        p.setInt(prefkey::fetchData, 1);
        p.setInt(prefkey::datalevel, 3);
        p.setInt(prefkey::datacoins, 4);
    });
    GameSession again(dir.path());
    // The 4 comes from datacoins, the source of the fetched branch, and not from the 23 stored at
    // quit.
    EXPECT_EQ(again.record().coinss, 4);
}

// The frame hands saves to the background writer and waits for it only where the app may stop
// or reads its files anew; at each such moment the latest save is on disk when it returns.
TEST(SaveWriting, FocusLossSceneLoadAndQuitWaitForThePendingSave) {
    // Each moment gets its own session and folder, so an earlier wait cannot have written the file
    // for it.
    const std::vector<std::pair<const char*, std::function<void(GameSession&)>>> moments = {
        {"focus loss", [](GameSession& g) { g.run("focus false"); }},
        {"scene load", [](GameSession& g) { g.run("load 0\nframes 1"); }},
        {"quit", [](GameSession& g) { g.quit(); }},
    };
    for (const auto& [moment, happen] : moments) {
        TempFolder dir;
        GameSession game(dir.path());
        game.run("frames 1");
        game.record().coinss = 41;
        game.world().findObjectOfType<gameData>(true)->Save();
        // There is no settle between Save and this call: it would write the file itself and hide a
        // moment that fails to wait.
        happen(game);
        EXPECT_EQ(savedBoard(dir.path()).coinss, 41) << moment;
    }
}

TEST(SaveWriting, AFailedWriteIsLoggedOnTheMainThreadAtTheNextFrame) {
    TempFolder dir;
    GameSession game(dir.path());
    // Made after the session has started, because a folder of this name stops the game from
    // starting.
    std::filesystem::create_directories(dir.path() / "player01.dat"); // a folder: the rename over it fails
    game.run("frames 1");
    // Lets earlier writes finish first, so the log cleared next does not receive their results
    // later.
    game.runtime().saveWriter().waitFor(dir.path() / "player01.dat");
    base::Log::clear();
    game.world().findObjectOfType<gameData>(true)->Save();
    // The write has failed by now, but its result stays queued until a frame collects it.
    game.runtime().saveWriter().waitFor(dir.path() / "player01.dat");
    EXPECT_FALSE(logHas("board save: could not write")) << "reported by the frame, not the writer's thread";
    game.run("frames 1");
    EXPECT_TRUE(logHas("board save: could not write " + (dir.path() / "player01.dat").string()));
    EXPECT_EQ(game.record().coinss, 0) << "the record in memory is unaffected";
}

/// The save notice's text when it is shown; "" while hidden.
std::string shownNotice(GameSession& game) {
    SaveNotice* notice = game.world().findObjectOfType<SaveNotice>(true);
    EXPECT_NE(notice, nullptr);
    for (const engine::ObjectHandle& child : notice->object().children()) {
        const engine::Text* text = child.get()->getComponent<engine::Text>();
        // activeInHierarchy also counts a text as hidden when one of its parents is switched off.
        if (text != nullptr && child.get()->activeInHierarchy()) {
            return text->text;
        }
    }
    return "";
}

// On a real full disk and a real read-only one: the player keeps playing, is told on screen, the
// last good board stays on disk, and the next save that lands clears the notice.
TEST(SaveWriting, AFullOrReadOnlyDataDirectoryIsShownOnScreenUntilASaveLandsAgain) {
    testsupport::SmallFilesystem disk(1024);
    // Mounting needs rights that a test machine may not grant; the test is then skipped and does
    // not fail.
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why();
    }
    // A service of its own, so the embedded one's database does not share the small disk.
    GameSession game(disk.path(), sceneindex::game, 7, {"ServiceBaseUrl=http://127.0.0.1:9"});
    gameData& owner = *game.world().findObjectOfType<gameData>(true);
    game.run("frames 2");
    owner.Save();
    game.settle();
    EXPECT_EQ(shownNotice(game), "");
    // Each fault is one function that takes true to set it and false to lift it, so the same steps
    // serve both.
    const std::vector<std::pair<const char*, std::function<void(bool)>>> faults = {
        {"full disk", [&](bool on) { on ? disk.fill() : disk.makeRoom(); }},
        {"read-only disk", [&](bool on) { disk.setReadOnly(on); }},
    };
    std::int32_t coins = 0;
    for (const auto& [fault, set] : faults) {
        SCOPED_TRACE(fault);
        const std::int32_t lastSaved = savedBoard(disk.path()).coinss;
        set(true);
        // The new number makes memory differ from the file; with equal coins a write that wrongly
        // got through would go unnoticed.
        game.record().coinss = ++coins;
        owner.Save();
        game.settle();
        // The button press shows that play goes on under the fault, and the frames bring the
        // failure to the notice.
        game.run("frames 1\ncontrol Cat.OnClickCatsMake\nframes 3");
        EXPECT_EQ(shownNotice(game), SaveNotice::message);
        EXPECT_EQ(savedBoard(disk.path()).coinss, lastSaved) << "the last good board stays";
        EXPECT_TRUE(logHas("board save: could not write"));
        set(false);
        owner.Save();
        game.settle();
        game.run("frames 1");
        EXPECT_EQ(shownNotice(game), "");
        // The save after the fault writes the record as it stands, so coins changed while the disk
        // refused writes are not lost.
        EXPECT_EQ(savedBoard(disk.path()).coinss, game.record().coinss);
    }
}

// The embedded service cannot open its database there either; the game still starts, plays its
// saved board offline and tells the player.
TEST(SaveWriting, AGameStartedOnAReadOnlyDataDirectoryPlaysOfflineAndSaysSavesFail) {
    testsupport::SmallFilesystem disk(4096);
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.why();
    }
    const SaveDataa stored = SaveDataa::fromFetchedProgress(2, 15);
    // Written before the disk turns read-only. Its 15 coins set it apart from the default record,
    // so the comparison below shows that the file was really loaded.
    writeBoard(disk.path(), stored);
    disk.setReadOnly(true);
    base::Log::clear();
    GameSession game(disk.path());
    game.run("frames 2");
    EXPECT_EQ(game.record(), stored);
    EXPECT_TRUE(logHas("the data directory is full or read-only; the game plays offline"));
    game.world().findObjectOfType<gameData>(true)->Save();
    game.settle();
    game.run("frames 1");
    EXPECT_EQ(shownNotice(game), SaveNotice::message);
    EXPECT_EQ(savedBoard(disk.path()), stored);
    disk.setReadOnly(false);
}

TEST(BoardLoad, AFolderWhereASaveOrPreferencesFileBelongsStopsTheStartNamingIt) {
    for (const char* name : {"player01.dat", "player.dat", "prefs.json"}) {
        TempFolder dir;
        // The inner folder makes the outer one non-empty, and finding it afterwards shows that the
        // start did not clear the way for its own file.
        std::filesystem::create_directories(dir.path() / name / "inside");
        app::RuntimeOptions options;
        options.dataDirectory = dir.path();
        options.registerGame = registerScenes;
        // Created directly rather than through GameSession, so that the failed start comes back as
        // an error to inspect.
        auto created = app::Runtime::create(options);
        ASSERT_FALSE(created.ok()) << name;
        EXPECT_NE(created.error().message.find((dir.path() / name).string() + " is a folder"),
                  std::string::npos)
            << created.error().message;
        EXPECT_TRUE(std::filesystem::exists(dir.path() / name / "inside")) << "nothing is moved or removed";
    }
}

// Progress handed over with texts where numbers belong once rebuilt a good level-2 board as an
// empty level-0 one; now the saved board stays and the hand-over is dropped.
TEST(BoardLoad, FetchedProgressOfTheWrongTypeKeepsTheSavedBoard) {
    TempFolder dir;
    SaveDataa stored = SaveDataa::fromFetchedProgress(2, 15);
    // A rebuild from level 2 and 15 coins would have "0" here. Without this change, a load that
    // read the texts as numbers would give an equal board and pass.
    stored.catsOnBoard[3] = "1";
    writeBoard(dir.path(), stored);
    // Written as raw JSON because setInt would store real numbers.
    std::ofstream(dir.path() / "prefs.json") << R"({"fetchData": 1, "datalevel": "2", "datacoins": "15"})";
    base::Log::clear();
    GameSession game(dir.path());
    game.run("frames 2");
    game.settle();
    EXPECT_EQ(game.record(), stored);
    EXPECT_EQ(savedBoard(dir.path()), stored);
    // The hand-over is removed although it was refused, so later starts do not meet it again.
    EXPECT_FALSE(game.prefs().has(prefkey::fetchData));
    EXPECT_TRUE(logHas("is not stored as whole numbers; the saved board is kept"));
}

// Every way the game replaces the save file with a board rebuilt from elsewhere keeps the file it
// replaces as player01.dat.1.
TEST(BoardLoad, ARebuiltBoardKeepsTheFileItReplacesAsABackup) {
    const std::vector<std::pair<const char*, std::function<void(engine::Preferences&)>>> rebuilds = {
        {"first time", [](engine::Preferences& p) { p.setInt(prefkey::FirstTime, 1); }},
        {"fetched progress",
         [](engine::Preferences& p) {
             p.setInt(prefkey::fetchData, 1);
             p.setInt(prefkey::datalevel, 1);
             p.setInt(prefkey::datacoins, 0);
         }},
    };
    for (const auto& [rebuild, store] : rebuilds) {
        SCOPED_TRACE(rebuild);
        TempFolder dir;
        // Level 2, while both rebuilds end at level 1, so the level tells the old file from the
        // new one.
        const SaveDataa stored = SaveDataa::fromFetchedProgress(2, 15);
        writeBoard(dir.path(), stored);
        storePrefs(dir.path(), store);
        GameSession game(dir.path());
        game.run("frames 3");
        game.settle();
        // Shows that the file was really replaced before the backup is looked at.
        EXPECT_EQ(savedBoard(dir.path()).Level, 1);
        auto kept = base::readWholeFile(base::backupPath(dir.path() / "player01.dat", 1));
        ASSERT_TRUE(kept.ok());
        EXPECT_EQ(decodeSaveDataa(*kept).value(), stored);
    }
}

} // namespace
} // namespace game::test
