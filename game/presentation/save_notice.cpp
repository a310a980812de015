/*
 * Switches its object's children on or off each frame to match whether the save writer is failing,
 * leaving its own object untouched.
 */
#include "game/presentation/save_notice.h"

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/storage/save_writer.h"

namespace game {

void SaveNotice::onFrame() {
    const bool failing = world().service<engine::SaveWriter>().failing();
    for (const engine::ObjectHandle& child : object().children()) {
        if (engine::GameObject* shown = child.get()) {
            shown->setActive(failing);
        }
    }
}

} // namespace game
