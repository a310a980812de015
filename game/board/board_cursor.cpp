/*
 * Builds the list of keyboard stops afresh from the board's two grids on each call, so it follows
 * cats as they move, merge or vanish. Cells come first in forEachCell order and the delete bin, if
 * there is one, comes last.
 */
#include "game/board/board_cursor.h"

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "game/board/board.h"
#include "game/board/delete_bin.h"
#include "game/board/drag_and_merge.h"

namespace game {

// The ring takes in the cat and the tile it stands on, which sits below it.
BoardCursor::BoardCursor() {
    cursorSize = {2, 2};
    cursorOffset = {0, -0.25f};
}

std::vector<engine::CursorStops::Stop> BoardCursor::stops() const {
    std::vector<Stop> out;
    const auto* board = object().getComponent<Board>();
    // An empty list is the answer when this object carries no board.
    if (board == nullptr) {
        return out;
    }
    forEachCell(board->width, board->height, [&](int x, int y) {
        // A cell counts as a stop only while its tile is alive, whether or not a cat stands on it.
        if (!board->alltableposition.contains(x, y) || !board->alltableposition.at(x, y).alive()) {
            return;
        }
        const engine::GameObject* occupant = board->allcatsposition.at(x, y).get();
        // The flag is true only for an occupant with a Draggable component, which is what
        // separates a pick-up from a tap.
        out.push_back({{static_cast<float>(x), static_cast<float>(y)},
                       occupant != nullptr && occupant->getComponent<Draggable>() != nullptr});
    });
    if (const auto* bin = world().findObjectOfType<DeleteBin>()) {
        out.push_back({bin->object().position().xy(), false});
    }
    return out;
}

} // namespace game
