/*
 * Turns the level-progress record into save-file bytes and back, and decides at start-up where the
 * record comes from: a fresh one, values in the preferences, or the file. Saving hands encoded
 * bytes to the save writer and returns; loading first waits for that writer on the same path, so a
 * Save followed directly by a Load reads what was just written. The code indexes and fills the
 * arrays without size checks, relying on freshRecord and decodeSaveData to deliver 100 entries in
 * each.
 */
#include "game/state/level_progress.h"

#include "base/files.h"
#include "base/log.h"
#include "engine/codec/nrbf.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/preferences.h"
#include "engine/storage/save_writer.h"
#include "game/state/pref_keys.h"
#include "game/state/save_file.h"
#include "game/state/single_instance.h"

#include <algorithm>

namespace game {
namespace {

// Written into the file and compared on decoding, so changing this text makes existing files fail
// to decode.
constexpr const char* className = "SaveData";

// Tests the layers from outside in: a null pointer is a missing or mistyped member, an empty
// optional is an array stored as null, and just then is the size read. 99 or 101 entries fail as
// well as none.
template <typename T> bool holdsLevels(const std::optional<std::vector<T>>* array) {
    return array != nullptr && array->has_value() && (*array)->size() == SaveData::levelCount;
}

} // namespace

SaveData SaveData::freshRecord() {
    SaveData record;
    record.IsActive.assign(levelCount, false);
    record.HighScores.assign(levelCount, 0);
    record.Stars.assign(levelCount, 0);
    record.IsActive[0] = true;
    return record;
}

// The arrays go in as optionals because decodeSaveData asks memberAs for exactly these types; a
// type changed on one side alone reads back as mistyped.
std::vector<std::uint8_t> encodeSaveData(const SaveData& record) {
    engine::nrbf::ClassObject object;
    object.className = className;
    object.libraryName = saveLibraryName;
    object.members = {
        {"IsActive", std::optional<std::vector<bool>>(record.IsActive)},
        {"HighScores", std::optional<std::vector<std::int32_t>>(record.HighScores)},
        {"Stars", std::optional<std::vector<std::int32_t>>(record.Stars)},
        {"coins", record.coins},
    };
    return engine::nrbf::encode(object);
}

base::Result<SaveData> decodeSaveData(std::span<const std::uint8_t> bytes) {
    const engine::nrbf::ClassObject object = TRY(engine::nrbf::decode(bytes));
    if (object.className != className) {
        return base::Error{"it holds a '" + object.className + "' record, not level progress"};
    }
    const auto* active = memberAs<std::optional<std::vector<bool>>>(object, "IsActive");
    const auto* scores = memberAs<std::optional<std::vector<std::int32_t>>>(object, "HighScores");
    const auto* stars = memberAs<std::optional<std::vector<std::int32_t>>>(object, "Stars");
    const auto* coins = memberAs<std::int32_t>(object, "coins");
    // This check must stay ahead of the copies below, which dereference twice: first the member
    // pointer, then the optional array.
    if (!holdsLevels(active) || !holdsLevels(scores) || !holdsLevels(stars) || coins == nullptr) {
        return base::Error{"a level-progress member is missing, mistyped or not 100 entries long"};
    }
    SaveData record;
    record.IsActive = **active;
    record.HighScores = **scores;
    record.Stars = **stars;
    record.coins = *coins;
    return record;
}

// fileName begins with its own slash, so the directory text is joined to it without a separator.
std::string GameData::saveFilePath() const {
    return world().service<engine::DataDirectory>().persistentDataPath() + fileName;
}

void GameData::onCreate() {
    if (engine::GameObject* tagged = world().findWithTag(objectTag)) {
        world().keepAcrossLoads(*tagged);
    }
    // A later start scene brings a second instance: it leaves the file to the first.
    if (!isSingleInstance(*this)) {
        // Marked before the removal, so that onDisable and onAppQuit skip their saves. This
        // instance has loaded nothing, and saving its empty arrays would replace the first
        // instance's file.
        m_duplicate = true;
        world().remove(object());
        return;
    }
    engine::Preferences& prefs = world().service<engine::Preferences>();
    // Asking has first keeps an absent key apart from a stored 0, which requests the import. An
    // absent key, or a value such as 11 left by an earlier pass, goes on to the plain Load.
    if (prefs.has(prefkey::update)) {
        const std::int32_t value = prefs.getInt(prefkey::update);
        base::Log::write("Update Value" + std::to_string(value));
        if (value == 1) {
            // A value of 1 starts progress over: the fresh record replaces the file and is read
            // back, then the key becomes 11 so the next start does not reset again.
            saveData = SaveData::freshRecord();
            Save();
            Load();
            prefs.setInt(prefkey::update, migratedValue);
            createdata = true;
            return;
        }
        if (value == 0) {
            migrateFromStoredValues();
            return;
        }
    }
    Load();
}

// Imports the level and coins an earlier store left in the preferences, once.
void GameData::migrateFromStoredValues() {
    engine::Preferences& prefs = world().service<engine::Preferences>();
    // A write still in flight could make the file seem absent, so the writer is waited for before
    // the existence check.
    world().service<engine::SaveWriter>().waitFor(saveFilePath());
    if (base::fileExists(saveFilePath())) {
        if (!createdata) {
            saveData = SaveData::freshRecord();
            createdata = true;
        }
    } else {
        saveData = SaveData::freshRecord();
    }
    const std::int32_t level = prefs.getInt(prefkey::SetDataBaseLevel);
    // The clamp keeps the fill inside the 100 entries: level 7 marks entries 0 to 6, 250 marks all
    // 100, and −3 marks none, which leaves the first level active from the fresh record.
    const auto marked = static_cast<std::size_t>(std::clamp<std::int32_t>(level, 0, SaveData::levelCount));
    std::fill_n(saveData.IsActive.begin(), marked, true);
    saveData.coins = prefs.getInt(prefkey::SetDataBaseCoins);
    Save();
    Load();
    // Set last, so an app that ends before this point still finds 0 and imports again at its next
    // start.
    prefs.setInt(prefkey::update, migratedValue);
}

void GameData::onDisable() {
    if (!m_duplicate) {
        Save();
    }
}

void GameData::onAppQuit() {
    if (!m_duplicate) {
        Save();
    }
}

// The coins are stored, and "Saved" logged, once the file is on disk.
void GameData::Save() {
    // The record is encoded now, while the callback runs after the write. It therefore captures
    // copies of the path and coins and a pointer to the preferences, not this component, whose
    // record may have changed by then.
    std::string path = saveFilePath();
    engine::Preferences* prefs = &world().service<engine::Preferences>();
    world().service<engine::SaveWriter>().write(
        path, encodeSaveData(saveData),
        [prefs, path, coins = saveData.coins](const base::Result<void>& written) {
            if (!written) {
                base::Log::write("level progress: could not write " + path + ": " + written.error().message,
                                 base::Severity::error);
                return;
            }
            // Stores the count that went into the file: if 50 coins were saved and 20 spent before
            // the write ended, this stores 50, not 30.
            prefs->setInt(prefkey::coins, coins);
            base::Log::write("Saved");
        });
}

void GameData::Load() {
    const std::string path = saveFilePath();
    world().service<engine::SaveWriter>().waitFor(path);
    if (!base::fileExists(path)) {
        saveData = SaveData::freshRecord();
        createdata = true;
        return;
    }
    base::Result<SaveData> record = readSaveFile(path, decodeSaveData);
    if (record) {
        saveData = std::move(*record);
    } else {
        // The unreadable file is moved out of the way before a fresh record takes over, since the
        // next Save writes to the same path.
        setUnreadableFileAside("level progress", path, record.error(), "starting a fresh record");
        saveData = SaveData::freshRecord();
        createdata = true;
    }
    base::Log::write("Load");
}

} // namespace game
