/*
 * Checks how level progress is created, migrated from preferences, reloaded and recovered. Tests
 * prepare a data folder with storePrefs or raw bytes, start a GameSession on the start scene, and
 * compare the GameData in the world with the decoded player.dat. The `update` preference picks the
 * path at start: 0 migrates the stored level and coins, 1 writes a fresh record, and the migrated
 * value leaves the file in charge.
 */
#include "game/state/level_progress.h"
#include "game/state/pref_keys.h"
#include "tests/game/game_session.h"

#include <gtest/gtest.h>

namespace game::test {
namespace {

// A read or decode failure is recorded and a default record returned, so the caller's comparisons
// still run.
SaveData savedProgress(const std::filesystem::path& dir) {
    auto bytes = base::readWholeFile(dir / "player.dat");
    EXPECT_TRUE(bytes.ok());
    if (!bytes) {
        return {};
    }
    auto record = decodeSaveData(*bytes);
    EXPECT_TRUE(record.ok());
    return record ? *record : SaveData{};
}

// Looked up anew at each call; the pointer belongs to the session's world and must not outlive it.
GameData* progress(GameSession& game) {
    return game.world().find<GameData>().get();
}

std::size_t activeCount(const SaveData& record) {
    return static_cast<std::size_t>(std::count(record.IsActive.begin(), record.IsActive.end(), true));
}

TEST(LevelProgress, FreshInstallKeepsAFreshRecordInMemoryUntilQuit) {
    TempFolder dir;
    GameSession game(dir.path(), sceneindex::start);
    EXPECT_FALSE(base::fileExists(dir.path() / "player.dat"));
    ASSERT_NE(progress(game), nullptr);
    EXPECT_TRUE(progress(game)->createdata);
    game.quit();
    EXPECT_EQ(savedProgress(dir.path()), SaveData::freshRecord());
    // The key's presence is checked as well as its value, to show that the 0 was really stored.
    EXPECT_TRUE(game.prefs().has(prefkey::coins));
    EXPECT_EQ(game.prefs().getInt(prefkey::coins), 0);
}

// `active` is storedLevel held to the range 1 to 100: -4 and 0 give 1, 3 gives 3, and 150 gives
// 100.
struct MigrationCase {
    std::int32_t storedLevel;
    std::int32_t storedCoins;
    std::size_t active;
};

TEST(LevelProgress, MigrationFromStoredValuesRunsOnceAndMarksTheLeadingLevels) {
    const MigrationCase cases[] = {{3, 250, 3}, {0, 0, 1}, {-4, 9, 1}, {100, 1, 100}, {150, 2, 100}};
    for (const MigrationCase& c : cases) {
        // A new folder for each case, because a finished migration changes `update` and would keep
        // the next case from migrating.
        TempFolder dir;
        storePrefs(dir.path(), [&](engine::Preferences& p) {
            p.setInt(prefkey::update, 0);
            p.setInt(prefkey::SetDataBaseLevel, c.storedLevel);
            p.setInt(prefkey::SetDataBaseCoins, c.storedCoins);
        });
        GameSession game(dir.path(), sceneindex::start);
        game.settle();
        const SaveData saved = savedProgress(dir.path());
        EXPECT_EQ(activeCount(saved), c.active) << c.storedLevel;
        EXPECT_TRUE(saved.IsActive[0]);
        EXPECT_EQ(saved.coins, c.storedCoins);
        EXPECT_EQ(game.prefs().getInt(prefkey::coins), c.storedCoins);
        EXPECT_EQ(game.prefs().getInt(prefkey::update), GameData::migratedValue);
    }
}

TEST(LevelProgress, UpdateOneWritesAFreshRecordAndAfterwardsOnlyTheFileIsLoaded) {
    TempFolder dir;
    storePrefs(dir.path(), [](engine::Preferences& p) { p.setInt(prefkey::update, 1); });
    {
        // The inner scope ends this session before the preferences are written again. Its end must
        // also save the 31 coins, as no quit is called and the second session expects them from
        // the file.
        GameSession game(dir.path(), sceneindex::start);
        EXPECT_EQ(savedProgress(dir.path()), SaveData::freshRecord());
        EXPECT_EQ(game.prefs().getInt(prefkey::update), GameData::migratedValue);
        progress(game)->saveData.coins = 31;
    }
    // A bait value: a second migration would show up as 999 coins instead of 31.
    storePrefs(dir.path(), [](engine::Preferences& p) { p.setInt(prefkey::SetDataBaseCoins, 999); });
    GameSession again(dir.path(), sceneindex::start);
    ASSERT_NE(progress(again), nullptr);
    EXPECT_EQ(progress(again)->saveData.coins, 31) << "update = 11: no second migration";
    EXPECT_FALSE(progress(again)->createdata);
}

TEST(LevelProgress, KeptAcrossLoadsAndASecondStartSceneInstanceRemovesItself) {
    TempFolder dir;
    GameSession game(dir.path(), sceneindex::start);
    GameData* first = progress(game);
    // Loading the scene again brings a second instance; the frames after it give that one time to
    // remove itself. The same pointer afterwards proves that the first one survived.
    game.run("frames 2\nload 0\nframes 2");
    EXPECT_EQ(progress(game), first);
    EXPECT_EQ(game.world().findAllWithTag(GameData::objectTag).size(), 1u);
}

TEST(LevelProgress, DamagedFileIsSetAsideAndAFreshRecordUsed) {
    TempFolder dir;
    const std::vector<std::uint8_t> garbage{0, 1, 2, 3, 4, 5};
    ASSERT_TRUE(base::writeFileAtomically(dir.path() / "player.dat", garbage).ok());
    GameSession game(dir.path(), sceneindex::start);
    EXPECT_EQ(progress(game)->saveData, SaveData::freshRecord());
    // The damaged bytes must survive unchanged under the new name, not just be replaced.
    auto kept = base::readWholeFile(dir.path() / "player.dat.damaged");
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(*kept, garbage);
}

} // namespace
} // namespace game::test
