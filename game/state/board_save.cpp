/*
 * Builds, encodes, loads and writes the board save record, and runs the progress uploads for it.
 * Load picks the record's source in a fixed order: a new account's default board, then fetched
 * progress, then the save file, then a default board. Each write goes through gameData::write,
 * which either hands the encoded record to the SaveWriter or, while a SaveHold lives, notes that
 * one is due. Reading waits for the writer first, so a record just saved is the one read back.
 * Uploads run one at a time in a single task.
 */
#include "game/state/board_save.h"

#include "base/files.h"
#include "base/log.h"
#include "engine/codec/nrbf.h"
#include "engine/core/world.h"
#include "engine/storage/data_directory.h"
#include "engine/storage/preferences.h"
#include "engine/storage/save_writer.h"
#include "game/state/pref_keys.h"
#include "game/state/save_file.h"
#include "game/state/scene_index.h"

namespace game {
namespace {

constexpr const char* className = "SaveDataa";
constexpr int seededCatMinimumLevel = 7;

std::string boardSaveFilePath(engine::World& world) {
    return world.service<engine::DataDirectory>().persistentDataPath() + gameData::fileName;
}

// Both sides must be even, because a cell covers two units each way and cellCount halves them. 6 x
// 8 gives 3·4 = 12 cells and 14 x 18 gives 7·9 = 63; 7 x 8 is refused.
bool isBoardSize(std::int32_t width, std::int32_t height) {
    return width % 2 == 0 && height % 2 == 0 && width >= 6 && width <= 14 && height >= 8 && height <= 18;
}

} // namespace

SaveDataa SaveDataa::defaultRecord() {
    SaveDataa record;
    record.catsOnBoard.assign(static_cast<std::size_t>(cellCount(record.boardwidth, record.boardheight)),
                              std::string("0"));
    return record;
}

// From level 7 up, two cats just below the highest level are placed so the rebuilt board is not
// empty: level 7 puts "5" in cell 4 and "6" in cell 5, while level 6 leaves every cell "0".
SaveDataa SaveDataa::fromFetchedProgress(std::int32_t level, std::int32_t coins) {
    SaveDataa record;
    record.Level = level;
    record.coinss = coins;
    const BoardSize size = boardSizeForLevel(level);
    record.boardwidth = size.width;
    record.boardheight = size.height;
    record.catsOnBoard.assign(static_cast<std::size_t>(cellCount(size.width, size.height)), std::string("0"));
    if (level >= seededCatMinimumLevel) {
        record.catsOnBoard[4] = std::to_string(level - 2);
        record.catsOnBoard[5] = std::to_string(level - 1);
    }
    return record;
}

std::vector<std::uint8_t> encodeSaveDataa(const SaveDataa& record) {
    engine::nrbf::ClassObject object;
    object.className = className;
    object.libraryName = saveLibraryName;
    // decodeSaveDataa finds the members by these names and types, so a change here must be made
    // there too, and files already written would then no longer decode.
    object.members = {
        {"coinss", record.coinss},
        {"catsOnBoard", std::optional<engine::nrbf::StringArray>(record.catsOnBoard)},
        {"boardwidth", record.boardwidth},
        {"boardheight", record.boardheight},
        {"Level", record.Level},
    };
    return engine::nrbf::encode(object);
}

base::Result<SaveDataa> decodeSaveDataa(std::span<const std::uint8_t> bytes) {
    const engine::nrbf::ClassObject object = TRY(engine::nrbf::decode(bytes));
    if (object.className != className) {
        return base::Error{"it holds a '" + object.className + "' record, not a board save"};
    }
    const auto* coinss = memberAs<std::int32_t>(object, "coinss");
    const auto* cats = memberAs<std::optional<engine::nrbf::StringArray>>(object, "catsOnBoard");
    const auto* width = memberAs<std::int32_t>(object, "boardwidth");
    const auto* height = memberAs<std::int32_t>(object, "boardheight");
    const auto* level = memberAs<std::int32_t>(object, "Level");
    // A null pointer means the member is absent or of another type. A cat list stored as null
    // passes this test and is handled below as an empty optional.
    if (coinss == nullptr || cats == nullptr || width == nullptr || height == nullptr || level == nullptr) {
        return base::Error{"a board save member is missing or has the wrong type"};
    }
    if (!isBoardSize(*width, *height)) {
        return base::Error{"board size " + std::to_string(*width) + " x " + std::to_string(*height) +
                           " is not one the game makes"};
    }
    SaveDataa record;
    record.coinss = *coinss;
    // A null list leaves the record's own list in place; loadFile then pads it to the board's cell
    // count.
    if (*cats) {
        record.catsOnBoard = **cats;
    }
    record.boardwidth = *width;
    record.boardheight = *height;
    record.Level = *level;
    return record;
}

// Gives nullopt both when there is no file and when it does not decode; an unreadable file is left
// where it is, for gameData to set aside.
std::optional<std::int32_t> savedBoardLevel(engine::World& world) {
    const std::string path = boardSaveFilePath(world);
    world.service<engine::SaveWriter>().waitFor(path);
    if (!base::fileExists(path)) {
        return std::nullopt;
    }
    const base::Result<SaveDataa> record = readSaveFile(path, decodeSaveDataa);
    return record ? std::optional(record->Level) : std::nullopt;
}

// --- gameData ------------------------------------------------------------------------------------

std::string gameData::saveFilePath() const {
    return boardSaveFilePath(world());
}

void gameData::onCreate() {
    Load();
}

void gameData::onFirstActive() {
    Load();
}

// A dropped upload task never reaches its own reset, so the flags are cleared here; left set,
// m_uploadRunning would keep RequestUpload from starting another task.
void gameData::onDisable() {
    // Its tasks end with it: an upload in flight is dropped (its request still reaches the service).
    m_uploadRunning = false;
    m_uploadWanted = false;
    Save();
}

void gameData::onAppQuit() {
    world().service<engine::Preferences>().setInt(prefkey::PrefCoins, saveData.coinss);
    Save();
}

// Runs at creation and again at first activation. The FirstTime and fetchData marks are removed
// once used, so the second run does not rebuild the board but reads the file the first one wrote.
void gameData::Load() {
    engine::Preferences& prefs = world().service<engine::Preferences>();
    world().service<engine::SaveWriter>().waitFor(saveFilePath());
    saveData.coinss = prefs.getInt(prefkey::PrefCoins);
    if (prefs.has(prefkey::FirstTime) && prefs.getInt(prefkey::FirstTime) == 1) {
        // Saved before the reload reads the file: a new account never inherits the old board.
        saveData = SaveDataa::defaultRecord();
        SaveRebuilt();
        // Dropped before the scene is loaded again, or the new scene's Load would take this branch
        // and reload without end.
        prefs.remove(prefkey::FirstTime);
        world().loadScene(sceneindex::game);
        return;
    }
    if (loadFetchedProgress()) {
        return;
    }
    if (base::fileExists(saveFilePath())) {
        loadFile();
        return;
    }
    saveData = SaveDataa::defaultRecord();
}

bool gameData::loadFetchedProgress() {
    engine::Preferences& prefs = world().service<engine::Preferences>();
    if (!prefs.has(prefkey::fetchData)) {
        return false;
    }
    // An absent value reads as 0, but a text there is damage: read as 0 it would replace the
    // saved board with an empty level-0 one.
    const auto holdsText = [&](std::string_view key) { return prefs.has(key) && !prefs.findInt(key); };
    if (holdsText(prefkey::datalevel) || holdsText(prefkey::datacoins)) {
        base::Log::write("board save: the fetched progress (" + std::string(prefkey::datalevel) + ", " +
                             std::string(prefkey::datacoins) +
                             ") is not stored as whole numbers; the saved board is kept",
                         base::Severity::warning);
        // Dropping the mark keeps the same damage from being reported at every load; returning
        // false sends Load on to the save file.
        prefs.remove(prefkey::fetchData);
        return false;
    }
    saveData =
        SaveDataa::fromFetchedProgress(prefs.getInt(prefkey::datalevel), prefs.getInt(prefkey::datacoins));
    SaveRebuilt();
    prefs.remove(prefkey::fetchData);
    prefs.setInt(prefkey::fetchdatacompleteLoadScene, 1);
    return true;
}

// A file that does not decode keeps its bytes beside the new board, for a person to look at.
void gameData::loadFile() {
    const std::string path = saveFilePath();
    base::Result<SaveDataa> record = readSaveFile(path, decodeSaveDataa);
    if (record) {
        saveData = std::move(*record);
        const auto cells = static_cast<std::size_t>(cellCount(saveData.boardwidth, saveData.boardheight));
        // A list shorter than the board is filled with "0", so 10 entries on a 6 x 8 board become
        // 12; a longer list keeps its extra entries.
        if (saveData.catsOnBoard.size() < cells) {
            saveData.catsOnBoard.resize(cells, std::string("0"));
        }
        return;
    }
    // Set aside before the default record takes over, since the next save writes to this same
    // path.
    setUnreadableFileAside("board save", path, record.error(), "starting a new board");
    saveData = SaveDataa::defaultRecord();
}

void gameData::Save() {
    write(false);
}

void gameData::SaveRebuilt() {
    write(true);
}

// While a hold is alive nothing is encoded, only noted. A wish for a backup sticks: a held
// SaveRebuilt followed by a plain Save still ends in a write that keeps one.
void gameData::write(bool keepBackup) {
    if (m_saveHolds > 0) {
        m_saveHeld = true;
        m_backupHeld = m_backupHeld || keepBackup;
        return;
    }
    std::string path = saveFilePath();
    // Captures the path by value, so the callback does not depend on this function's locals.
    auto outcome = [path](const base::Result<void>& written) {
        if (!written) {
            base::Log::write("board save: could not write " + path + ": " + written.error().message,
                             base::Severity::error);
        }
    };
    engine::SaveWriter& writer = world().service<engine::SaveWriter>();
    if (keepBackup) {
        writer.writeKeepingBackup(path, encodeSaveDataa(saveData), std::move(outcome));
    } else {
        writer.write(path, encodeSaveDataa(saveData), std::move(outcome));
    }
}

// A request made during an upload replaces the maker and sets the mark, so three such requests
// lead to one further upload, made by the last maker. The running flag is set before the task
// starts, so that the task's own reset comes after it.
void gameData::RequestUpload(std::function<engine::Task()> makeUpload) {
    m_makeUpload = std::move(makeUpload);
    m_uploadWanted = true;
    if (!m_uploadRunning) {
        m_uploadRunning = true;
        startTask(runUploads());
    }
}

engine::Task gameData::runUploads() {
    bool followUp = false;
    // The mark is cleared before the upload is awaited; a request arriving meanwhile sets it again
    // and earns another round. Once quitting is requested no further upload begins.
    while (std::exchange(m_uploadWanted, false) && !world().quitRequested()) {
        if (followUp) {
            base::Log::write(
                "progress upload: one more, with the figures changed while the last was in flight");
        }
        followUp = true;
        co_await m_makeUpload();
    }
    m_uploadRunning = false;
}

gameData::SaveHold::SaveHold(gameData* owner) : m_owner(owner) {
    if (m_owner != nullptr) {
        ++m_owner->m_saveHolds;
    }
}

// Holds nest by count, and only the last one to go writes, at most once, with the record as it
// stands then. A hold with a null owner does nothing; any other owner must outlive its hold.
gameData::SaveHold::~SaveHold() {
    if (m_owner != nullptr && --m_owner->m_saveHolds == 0 && std::exchange(m_owner->m_saveHeld, false)) {
        m_owner->write(std::exchange(m_owner->m_backupHeld, false));
    }
}

} // namespace game
