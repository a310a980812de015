#pragma once

#include "base/result.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/task.h"
#include "game/state/board_growth.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace game {

class Board;

/// The board save record: everything needed to rebuild the player's board. `catsOnBoard` holds one
/// entry per cell in flat cell order (the cat level minus one as decimal text); an absent entry
/// (nullopt, only from a stored file) reads as "0".
struct SaveDataa {
    std::int32_t coinss = 0;
    std::vector<std::optional<std::string>> catsOnBoard;
    std::int32_t boardwidth = newBoardSize.width;
    std::int32_t boardheight = newBoardSize.height;
    std::int32_t Level = 1;

    /// A new board: no coins, 6 × 8, level 1, twelve "0" entries.
    static SaveDataa defaultRecord();
    /// The record rebuilt from progress fetched from the service: the board size of `level`, and
    /// from level 7 on a level − 1 and a level cat at entries 4 and 5.
    static SaveDataa fromFetchedProgress(std::int32_t level, std::int32_t coins);

    friend bool operator==(const SaveDataa&, const SaveDataa&) = default;
};

/// The MS-NRBF message of one record, as the save file holds it.
std::vector<std::uint8_t> encodeSaveDataa(const SaveDataa& record);
/// Decodes a save file. Another class, missing or mistyped members, or a board size outside the
/// even sizes 6..14 × 8..18 are errors; a short cell list is returned as stored.
base::Result<SaveDataa> decodeSaveDataa(std::span<const std::uint8_t> bytes);

/// The level of the board in the save file "/player01.dat", once a save of it in flight is on
/// disk; nullopt when there is no file or it does not decode. Reads only: the file stays as it is.
std::optional<std::int32_t> savedBoardLevel(engine::World& world);

/// Owner of the one board save record of the game scene: fills it when the scene starts (from the
/// first-time flag, fetched progress, the save file "/player01.dat" or defaults) and writes it on
/// request, when disabled and at app quit. Other components change `saveData` in place, then `Save`.
class gameData : public engine::Component {
public:
    static constexpr const char* fileName = "/player01.dat";

    std::string_view typeName() const override { return "gameData"; }

    /// Set by the board when it takes this record at its start-up.
    engine::Ref<Board> board;
    SaveDataa saveData;

    /// Fills the record from the first source that applies; see the board load order.
    void Load();
    /// Replaces the save file with the current record: encodes it now and hands the bytes to the
    /// save writer. A failed write is logged on the main thread; the record in memory is unaffected.
    void Save();
    /// `Save` for a record rebuilt from elsewhere (first-time start, fetched progress, the reset
    /// after the top level): the file it replaces is kept as "player01.dat.1" first (a few kept;
    /// `purrvale save restore` brings one back).
    void SaveRebuilt();

    /// While one lives, `Save` only notes that a save is due; the end of the last one writes the
    /// record once. A merge to a new level pays its coin and saves its grid in one write this way.
    /// Made on the stack for the length of one callback; a null owner holds nothing.
    class [[nodiscard]] SaveHold {
    public:
        explicit SaveHold(gameData* owner);
        ~SaveHold();
        SaveHold(const SaveHold&) = delete;
        SaveHold& operator=(const SaveHold&) = delete;

    private:
        gameData* m_owner;
    };

    /// Runs the progress uploads one at a time, so the service hears them in the order they were
    /// made and ends at the newest figures. `makeUpload` makes the upload task when it starts, so
    /// the task reads the figures of that moment. While one is in flight a further ask only marks
    /// that one more is wanted; when it ends (reply or failure) one more runs, however many asks
    /// came meanwhile. An app quit asked for by then (the reset after the top level) sends no more.
    void RequestUpload(std::function<engine::Task()> makeUpload);
    /// Whether an upload asked for is still to be answered.
    bool uploading() const { return m_uploadRunning; }

    /// The save file's full name: the data directory's text followed directly by "/player01.dat".
    std::string saveFilePath() const;

protected:
    void onCreate() override;
    void onFirstActive() override;
    void onDisable() override;
    void onAppQuit() override;

private:
    bool loadFetchedProgress();
    void loadFile();

    void write(bool keepBackup);
    engine::Task runUploads();

    int m_saveHolds = 0;
    bool m_saveHeld = false;
    bool m_backupHeld = false;
    std::function<engine::Task()> m_makeUpload;
    bool m_uploadRunning = false;
    bool m_uploadWanted = false;
};

} // namespace game
