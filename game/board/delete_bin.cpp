#include "game/board/delete_bin.h"

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "game/board/board.h"

namespace game {

// Runs after the board's start-up: the board is made first in the scene, so it starts first.
void DeleteBin::onFirstActive() {
    if (const engine::Ref<Board> board = world().find<Board>()) {
        object().setPosition({static_cast<float>(board->width - 2), belowBoard, 0});
    }
}

} // namespace game
