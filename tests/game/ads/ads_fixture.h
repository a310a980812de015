#pragma once

#include "game/board/cat_spawner.h"
#include "tests/game/game_session.h"

#include <utility>

namespace game::test {

/// A 6 × 8 board of level-2 cats at highest level `level`.
inline void writeFullBoard(const std::filesystem::path& dir, int level) {
    SaveDataa record;
    record.boardwidth = 6;
    record.boardheight = 8;
    record.Level = level;
    record.catsOnBoard.assign(12, std::string("1"));
    writeBoard(dir, record);
}

/// Frees cells the way a deletion does: the cat goes at the end of the frame, the cell at once.
inline void freeCells(GameSession& game, std::initializer_list<std::pair<int, int>> cells) {
    Board& board = game.board();
    for (const auto& [x, y] : cells) {
        game.world().remove(*board.allcatsposition.at(x, y));
        board.allcatsposition.at(x, y) = {};
    }
}

inline Cat& spawner(GameSession& game) {
    return *game.world().findObjectOfType<Cat>();
}

inline bool panelShown(GameSession& game, const char* name) {
    const engine::GameObject* panel = game.world().findByName(name);
    return panel != nullptr && panel->activeInHierarchy();
}

inline bool boardShown(GameSession& game) {
    return game.board().object().activeSelf();
}

} // namespace game::test
