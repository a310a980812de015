#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/operations.h"
#include "engine/core/task.h"
#include "engine/core/world.h"
#include "engine/ui/presentation.h"
#include "game/board/cells.h"

#include <cstdint>
#include <string>
#include <vector>

namespace game {

class gameData;
struct SaveDataa;

enum class TileKind : std::int32_t { Breakable = 0, Blank = 1, Normal = 2 };

struct TileType {
    std::int32_t x = 0;
    std::int32_t y = 0;
    TileKind tileKind = TileKind::Normal;
};

/// The play field: builds table tiles and cats from the board save record when the scene starts,
/// keeps the two cell grids every play component reads and writes, writes the grid back into the
/// record, pays coins, shows coins, level and the account, and applies a pending board growth.
/// The board object stands at the world origin, so board and world coordinates are the same.
class Board : public engine::Component {
public:
    /// A cat's tile stands this far below the cat.
    static constexpr float tileDrop = 0.8f;

    Board();
    /// Its operations by name, for the scene's buttons, delayed calls and the harness.
    static const engine::Operations<Board> operations;
    std::string_view typeName() const override { return "Board"; }

    // Set by the scene.
    engine::Template GiftBox1;
    engine::Template GiftBox2;
    engine::Template tilePrefab;
    /// Entry L − 1 is the level-L cat; each cat's tag is its level as decimal text.
    std::vector<engine::Template> Cats;
    std::vector<TileType> boardLayout;
    engine::ObjectHandle rewardCatButton;
    engine::Ref<engine::Text> coinstext;
    engine::Ref<engine::Text> leveltext;
    /// Entry 0: account name; entry 1: referral code.
    std::vector<engine::Ref<engine::Text>> FB_userName;
    engine::Ref<engine::Image> image;

    // State other play components read and write.
    engine::Ref<gameData> GetSaveGame;
    std::int32_t level = 0;
    std::int32_t coins = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    CellGrid<engine::ObjectHandle> allcatsposition;
    CellGrid<engine::ObjectHandle> alltableposition;
    bool collision = false;
    std::int32_t maxcat = 0;
    bool soofacaton = false;
    std::int32_t rewardcat = 0;
    bool BoardUpdate = false;
    std::vector<std::uint8_t> imgbyte;

    /// Builds tiles and cats from the save record, in flat cell order.
    void SetUp();
    /// Marks the blank cells of `boardLayout` (every second entry); only useful before SetUp.
    void GenerateBlankSpaces();
    /// Writes every cell into the save record and saves the file.
    void SaveGamePosition();
    /// Resizes the record's cell list to its new board size, keeping flat positions.
    void UpDateCatArray();
    /// One coin for a new highest level, saved at once.
    void LevelUpCoins();
    /// 7 to 12 coins for a watched rewarded ad, paid as `PayAndUpload` does.
    void RewardAdCoins();
    /// Adds `paid` coins to the board and its save record, saves it and, for an account, uploads.
    void PayAndUpload(int paid);
    void DisabeleBoard();
    void EnableBoard();
    // The progress sync with the game service (game/service/progress_sync.cpp).
    /// Asks the save owner for the progress upload `UpDateGame`; it runs the uploads one at a
    /// time (gameData::RequestUpload). Without a save owner, nothing is sent.
    void RequestUpload();
    /// Reads the account `ID` back from the service and takes its coins into the saved record.
    engine::Task GetRequest(std::string ID);

    /// The cat template of a saved entry or level index, clamped to the list (logged when clamped).
    const engine::Template& catTemplate(int index) const;
    /// The save record, or nullptr when the scene has no save owner.
    SaveDataa* record() const;

protected:
    void onFirstActive() override;
    void onFrame() override;
    void onFixedStep() override;
    void onDisable() override;

private:
    /// Posts the shown coins and the saved level; a level above the top is first reset to 1, and
    /// then the reply, or a failure, wipes every stored preference and quits the app. Only through
    /// `RequestUpload`: two of these in flight could reach the service out of order.
    engine::Task UpDateGame();
    void showAccount();
    void showAccountPicture(const std::string& base64);
    void showRewardCat();

    CellGrid<std::uint8_t> blankSpaces;
    /// The level was reset after the top level: the reply to that upload wipes and quits.
    bool GameCrash = false;
};

/// Writes every cell of the board into the record's `catsOnBoard`, in flat cell order.
void writeGridIntoRecord(const Board& board, SaveDataa& record);

} // namespace game
