/*
 * Turns a pressed gift box into its cat and supplies the save entry for whatever fills a cell. The
 * press derives the cell from the box's position, removes the box and has the spawner fill that
 * cell.
 */
#include "game/board/gift_cat.h"

#include "base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "game/board/board.h"
#include "game/board/cat_spawner.h"
#include "game/board/cells.h"

namespace game {

void GiftCat::onFirstActive() {
    cat = world().find<Cat>();
}

void GiftCat::onPointerPressed() {
    if (!world().pointer().wentDown) {
        return;
    }
    base::Log::write("gift box pressed: " + object().tag());
    Cat* spawner = cat.get();
    engine::Vec3 at = object().position();
    if (Board* board = spawner != nullptr ? spawner->board.get() : nullptr) {
        // Cells count from the board's origin, so its position is subtracted before rounding.
        at = at - board->object().position();
    }
    startpositionx = cellCoordinate(at.x);
    startpositiony = cellCoordinate(at.y);
    base::Log::write("gift box cell: " + std::to_string(startpositionx) + ", " +
                     std::to_string(startpositiony));
    world().remove(object());
    if (spawner != nullptr) {
        spawner->MakeGiftCat(startpositionx, startpositiony);
    }
}

std::string savedEntryOf(const engine::GameObject& occupant) {
    // A box with no entry yet (-1) falls through to the tag rule.
    if (const GiftCat* gift = occupant.getComponent<GiftCat>(); gift != nullptr && gift->catEntry >= 0) {
        return std::to_string(gift->catEntry);
    }
    return savedEntryForTag(occupant.tag());
}

} // namespace game
