/*
 * Turns the saved record into a live grid of tiles and cats, and turns the grid and coins back
 * into the record. Start-up copies sizes and coins from the record, sizes the grids, then settles
 * whether to load or upload before it builds the cells. From then on each frame refreshes the
 * widgets, while payments and position saves go through record() and the save owner. The flat cell
 * order of forEachCell links the saved list to the grid, so reading and writing must both use it.
 */
#include "game/board/board.h"

#include "base/base64.h"
#include "base/log.h"
#include "base/picture.h"
#include "engine/storage/preferences.h"
#include "game/board/gift_cat.h"
#include "game/state/board_save.h"
#include "game/state/coin_sum.h"
#include "game/state/pref_keys.h"

#include <algorithm>

namespace game {
namespace {

// Cats entry shown on the reward button while the reward cat would be below level 3.
constexpr int lowRewardCatIndex = 4;
// The reward cat trails the highest cat: with maxcat 12, rewardcat is 5, which is entry 5 of Cats
// and so the level 6 cat.
constexpr int rewardCatOffset = 7;
constexpr int adCoinsMin = 7;
// The upper bound is not itself drawn, so the largest payment is 12.
constexpr int adCoinsMaxExclusive = 13;

std::string tileName(int x, int y) {
    return "( " + std::to_string(x) + ", " + std::to_string(y) + " )";
}

} // namespace

const engine::Operations<Board> Board::operations{
    {"DisabeleBoard", &Board::DisabeleBoard},
    {"EnableBoard", &Board::EnableBoard},
};

Board::Board() {
    bindOperations(operations);
}

// Looked up again on each call instead of being cached, so callers must test for null before using
// the record.
SaveDataa* Board::record() const {
    gameData* owner = GetSaveGame.get();
    return owner == nullptr ? nullptr : &owner->saveData;
}

// Needs a non-empty Cats list, since clamping has to land on a real entry; onFirstActive returns
// before SetUp when the list is empty. With 10 templates, index 12 gives entry 9 and index -3
// gives entry 0.
const engine::Template& Board::catTemplate(int index) const {
    const int top = static_cast<int>(Cats.size()) - 1;
    if (index < 0 || index > top) {
        const int clamped = index < 0 ? 0 : top;
        base::Log::write("board: no cat template for entry " + std::to_string(index) + "; placing entry " +
                             std::to_string(clamped),
                         base::Severity::warning);
        return Cats[static_cast<std::size_t>(clamped)];
    }
    return Cats[static_cast<std::size_t>(index)];
}

void Board::onFirstActive() {
    const engine::Ref<gameData> owner = world().find<gameData>();
    // GetSaveGame is still unset on this path, so record() stays null and the methods that depend
    // on it do nothing.
    if (!owner || Cats.empty()) {
        base::Log::write("board: the scene has no save owner or no cat templates; the board stays empty",
                         base::Severity::warning);
        return;
    }
    GetSaveGame = owner;
    // The link goes both ways: the save owner needs this board as much as the board needs its
    // record.
    owner->board = object().ref<Board>();
    soofacaton = true;
    const SaveDataa& saved = owner->saveData;
    width = saved.boardwidth;
    height = saved.boardheight;
    maxcat = saved.Level;
    // The grids must have their size before SetUp, which indexes all three by cell.
    blankSpaces = CellGrid<std::uint8_t>(width, height);
    allcatsposition = CellGrid<engine::ObjectHandle>(width, height);
    alltableposition = CellGrid<engine::ObjectHandle>(width, height);
    collision = true;
    coins = saved.coinss;

    engine::Preferences& prefs = world().service<engine::Preferences>();
    // The marker is removed once used, so it triggers one Load() only. An upload is requested only
    // when the marker is absent and an account is stored.
    if (prefs.has(prefkey::fetchdatacompleteLoadScene)) {
        owner->Load();
        prefs.remove(prefkey::fetchdatacompleteLoadScene);
    } else if (accountStored(prefs)) {
        RequestUpload();
    }
    SetUp();
    showAccount();
}

void Board::SetUp() {
    SaveDataa* saved = record();
    if (saved == nullptr) {
        return;
    }
    // Counts saved entries rather than cells: a blank cell returns before touching it and so uses
    // up no entry.
    std::size_t entry = 0;
    forEachCell(width, height, [&](int x, int y) {
        if (blankSpaces.at(x, y) != 0) {
            return;
        }
        const auto fx = static_cast<float>(x);
        const auto fy = static_cast<float>(y);
        engine::GameObject& tile = world().instantiate(tilePrefab, {fx, fy - tileDrop, 0}, &object());
        tile.setName(tileName(x, y));
        alltableposition.at(x, y) = tile.handle();
        // A cell with no saved entry keeps 0 and gets the first template.
        int v = 0;
        if (entry < saved->catsOnBoard.size() && saved->catsOnBoard[entry]) {
            v = parseDecimal(*saved->catsOnBoard[entry]);
            ++entry;
        }
        // Tile and cat share x, but the tile sits tileDrop lower: for cell (2, 3) the cat is at y
        // 3 and the tile at y 2.2.
        engine::GameObject& cat = world().instantiate(catTemplate(v), {fx, fy, 0}, &object());
        allcatsposition.at(x, y) = cat.handle();
    });
}

void Board::GenerateBlankSpaces() {
    // With five layout entries, only 0, 2 and 4 are looked at. Entries outside the grid are
    // skipped by the contains test before any indexing.
    for (std::size_t i = 0; i < boardLayout.size(); i += 2) {
        const TileType& tile = boardLayout[i];
        if (tile.tileKind != TileKind::Blank || !blankSpaces.contains(tile.x, tile.y)) {
            continue;
        }
        blankSpaces.at(tile.x, tile.y) = 1;
        alltableposition.at(tile.x, tile.y) = {};
        base::Log::write("board: blank cell at " + tileName(tile.x, tile.y));
    }
}

// Existing entries are overwritten and missing ones appended, so a short list grows to the cell
// count; a longer list keeps its tail. A cell whose handle no longer resolves is stored as "0".
void writeGridIntoRecord(const Board& board, SaveDataa& record) {
    std::size_t entry = 0;
    forEachCell(board.width, board.height, [&](int x, int y) {
        const engine::GameObject* occupant = board.allcatsposition.at(x, y).get();
        std::string value = occupant != nullptr ? savedEntryOf(*occupant) : "0";
        if (entry < record.catsOnBoard.size()) {
            record.catsOnBoard[entry] = std::move(value);
        } else {
            record.catsOnBoard.emplace_back(std::move(value));
        }
        ++entry;
    });
}

void Board::SaveGamePosition() {
    if (SaveDataa* saved = record()) {
        writeGridIntoRecord(*this, *saved);
        GetSaveGame->Save();
    }
}

// Going from 20 cells to 25 keeps the first 20 entries and appends five "0" entries.
void Board::UpDateCatArray() {
    SaveDataa* saved = record();
    if (saved == nullptr) {
        return;
    }
    saved->catsOnBoard.resize(static_cast<std::size_t>(cellCount(saved->boardwidth, saved->boardheight)),
                              std::string("0"));
}

void Board::onFixedStep() {
    SaveDataa* saved = record();
    if (!BoardUpdate || saved == nullptr) {
        return;
    }
    // Only the record grows here; width, height and the live grids keep their size until the board
    // is set up from the record again. When growthAt has no size for maxcat, BoardUpdate stays set
    // and the question is asked again on the next step.
    if (const std::optional<BoardSize> grown = growthAt(maxcat)) {
        saved->boardwidth = grown->width;
        saved->boardheight = grown->height;
        UpDateCatArray();
        BoardUpdate = false;
    }
}

void Board::onFrame() {
    // Must come before showRewardCat(), which picks its picture from this value.
    rewardcat = maxcat - rewardCatOffset;
    showRewardCat();
    const SaveDataa* saved = record();
    engine::Text* coinsWidget = coinstext.get();
    engine::Text* levelWidget = leveltext.get();
    if (coinsWidget != nullptr && levelWidget != nullptr && saved != nullptr) {
        coinsWidget->text = std::to_string(coins);
        levelWidget->text = std::to_string(saved->Level);
    }
}

void Board::showRewardCat() {
    engine::GameObject* button = rewardCatButton.get();
    engine::Image* picture = button != nullptr ? button->getComponent<engine::Image>() : nullptr;
    if (picture == nullptr || Cats.empty()) {
        return;
    }
    // A rewardcat of 1 shows entry 4. A rewardcat of 5 shows entry 5, but only while soofacaton is
    // set; otherwise index stays -1 and the button keeps its present picture.
    int index = -1;
    if (rewardcat < 2) {
        index = lowRewardCatIndex;
    } else if (soofacaton) {
        index = rewardcat;
    }
    if (index < 0) {
        return;
    }
    // The index is capped at the last template, and the sprite is read from the template's
    // prototype, so no cat is placed to get it.
    const auto& tmpl = Cats[static_cast<std::size_t>(std::min(index, static_cast<int>(Cats.size()) - 1))];
    if (const auto* renderer = tmpl.prototype(world()).getComponent<engine::SpriteRenderer>()) {
        picture->sprite = renderer->sprite;
    }
}

void Board::showAccount() {
    engine::Preferences& prefs = world().service<engine::Preferences>();
    // Skips entries the scene did not supply and widgets that no longer exist, so a partly wired
    // account panel still fills what it has.
    auto show = [&](std::size_t entry, std::string text) {
        if (entry < FB_userName.size()) {
            if (engine::Text* widget = FB_userName[entry].get()) {
                widget->text = std::move(text);
            }
        }
    };
    if (!accountStored(prefs)) {
        show(0, "username");
        show(1, "Login with Facebook");
        return;
    }
    show(0, prefs.getString(prefkey::fbservername));
    show(1, prefs.getString(prefkey::fbserverreference));
    showAccountPicture(prefs.getString(prefkey::fbserverimage));
}

// Works in two stages, text to bytes and bytes to texture, and a failure in either leaves the
// widget's present sprite alone. The decoded bytes stay in imgbyte even when the second stage
// fails.
void Board::showAccountPicture(const std::string& base64) {
    auto bytes = base::decodeBase64(base64);
    if (!bytes) {
        base::Log::write("board: the stored account picture is not Base64 (" + bytes.error().message +
                             "); the picture is not shown",
                         base::Severity::warning);
        return;
    }
    imgbyte = std::move(*bytes);
    auto texture = base::decodePicture(imgbyte);
    if (!texture) {
        base::Log::write("board: the stored account picture is not a PNG or JPEG image (" +
                             texture.error().message + "); the picture is not shown",
                         base::Severity::warning);
        return;
    }
    auto shared = std::make_shared<const base::Texture>(std::move(*texture));
    // Width and height are read first because the shared pointer is moved into the sprite below.
    const int pictureWidth = shared->width;
    const int pictureHeight = shared->height;
    if (engine::Image* widget = image.get()) {
        widget->sprite =
            engine::Sprite::fromTexture(std::move(shared), 0, 0, pictureWidth, pictureHeight, {0.5f, 0.5f});
    }
}

// Saves locally but requests no upload, unlike PayAndUpload.
void Board::LevelUpCoins() {
    if (SaveDataa* saved = record()) {
        coins = coinSum(coins, 1);
        saved->coinss = coinSum(saved->coinss, 1);
        GetSaveGame->Save();
    }
}

void Board::RewardAdCoins() {
    PayAndUpload(world().random().range(adCoinsMin, adCoinsMaxExclusive));
}

// The board's count is what onFrame shows and the record's is what gets saved, so both must take
// the payment: paying 9 adds 9 to each. Without a record nothing is paid, not even on screen.
void Board::PayAndUpload(int paid) {
    if (SaveDataa* saved = record()) {
        coins = coinSum(coins, paid);
        saved->coinss = coinSum(saved->coinss, paid);
        GetSaveGame->Save();
        // Sent now: the next start takes a logged-in player's coins from the service, so coins
        // kept only in the file would be lost.
        if (accountStored(world().service<engine::Preferences>())) {
            RequestUpload();
        }
    }
}

void Board::DisabeleBoard() {
    object().setActive(false);
}

void Board::EnableBoard() {
    object().setActive(true);
}

// A marker left behind would make the next start take the Load() branch instead of requesting an
// upload.
void Board::onDisable() {
    engine::Preferences& prefs = world().service<engine::Preferences>();
    if (prefs.has(prefkey::fetchdatacompleteLoadScene)) {
        prefs.remove(prefkey::fetchdatacompleteLoadScene);
    }
}

} // namespace game
