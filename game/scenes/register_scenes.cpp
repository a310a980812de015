/*
 * Gives the world its shared layer and back-key lists, the builder of each scene and three JSON
 * dump sections. The sections show the live board, the save record in memory and the record on
 * disk; each looks its object up when called and yields "null" if the current scene has none.
 */
#include "game/scenes/register_scenes.h"

#include "base/files.h"
#include "engine/core/game_object.h"
#include "engine/storage/save_writer.h"
#include "game/board/board.h"
#include "game/board/sorting_layers.h"
#include "game/scenes/game_scene.h"
#include "game/scenes/how_to_play_scene.h"
#include "game/scenes/start_scene.h"
#include "game/state/board_save.h"
#include "game/state/save_file.h"
#include "game/state/scene_index.h"

#include <nlohmann/json.hpp>

namespace game {
namespace {

std::string boardSection(const engine::World& world) {
    const Board* board = world.find<Board>().get();
    if (board == nullptr) {
        return "null";
    }
    nlohmann::json cells = nlohmann::json::array();
    // Only occupied cells are listed, as column, row and tag: a level 3 cat at column 1, row 2
    // becomes [1,2,"3"].
    forEachCell(board->width, board->height, [&](int x, int y) {
        if (const engine::GameObject* occupant = board->allcatsposition.at(x, y).get()) {
            cells.push_back({x, y, occupant->tag()});
        }
    });
    return nlohmann::json{{"width", board->width},
                          {"height", board->height},
                          {"maxcat", board->maxcat},
                          {"coins", board->coins},
                          {"cells", std::move(cells)}}
        .dump();
}

// Serves both the record in memory and the one read from disk, so equal records give equal text.
// Empty entries become null instead of being skipped, which keeps every later entry at its own
// index. Invalid UTF-8 is replaced rather than making the dump throw.
std::string recordJson(const SaveDataa& record) {
    nlohmann::json cats = nlohmann::json::array();
    for (const auto& entry : record.catsOnBoard) {
        cats.push_back(entry ? nlohmann::json(*entry) : nlohmann::json(nullptr));
    }
    return nlohmann::json{{"coinss", record.coinss},
                          {"catsOnBoard", std::move(cats)},
                          {"boardwidth", record.boardwidth},
                          {"boardheight", record.boardheight},
                          {"Level", record.Level}}
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string recordSection(const engine::World& world) {
    const gameData* owner = world.find<gameData>().get();
    return owner == nullptr ? "null" : recordJson(owner->saveData);
}

// What the save file holds once its last save is on disk, so scripts can tell a save from a
// change in memory.
std::string saveFileSection(const engine::World& world) {
    const gameData* owner = world.find<gameData>().get();
    if (owner == nullptr) {
        return "null";
    }
    // Without this wait a queued save could still be unwritten, and the dump would show the older
    // file.
    world.service<engine::SaveWriter>().waitFor(owner->saveFilePath());
    if (!base::fileExists(owner->saveFilePath())) {
        return "null";
    }
    // A file that exists but cannot be read gives its error message as a JSON string, which sets
    // it apart from "null" for no file and an object for a good record.
    const auto record = readSaveFile(owner->saveFilePath(), decodeSaveDataa);
    return record ? recordJson(*record) : nlohmann::json(record.error().message).dump();
}

} // namespace

void registerScenes(engine::World& world) {
    // The world keeps only a pointer; the layers never change, so every world shares one list.
    static engine::SortingLayers s_sortingLayers({layer::Background, layer::Default, layer::Cats});
    world.provide(&s_sortingLayers);
    // With no panel open to close, the back key asks whether to quit, or leads back from "How to play".
    static engine::BackControls s_backControls{
        {"InventoryName.QuitePanel", "StartQuit.Open", "HowToPlay.GoBack"}};
    world.provide(&s_backControls);
    // The start scene needs a wrapper because the level progress object is added before its own
    // builder runs.
    world.registerScene(sceneindex::start, "Start", [](engine::World& w) {
        addLevelProgressObject(w);
        buildStartScene(w);
    });
    world.registerScene(sceneindex::game, "Game", buildGameScene);
    world.registerScene(sceneindex::howToPlay, "HowToPlay", buildHowToPlayScene);
    // The lambdas refer to the world that stores them, so the reference lasts as long as they do.
    world.setDumpSection("board", [&world] { return boardSection(world); });
    world.setDumpSection("record", [&world] { return recordSection(world); });
    world.setDumpSection("savefile", [&world] { return saveFileSection(world); });
}

} // namespace game
