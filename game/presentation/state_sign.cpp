/*
 * Each frame asks the subclass's holds() once and gives every live child of the sign's object that
 * same active state. Only the children are switched, never the sign's own object.
 */
#include "game/presentation/state_sign.h"

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/storage/save_writer.h"
#include "engine/ui/presentation.h"

namespace game {

void StateSign::onFrame() {
    const bool shown = holds();
    for (const engine::ObjectHandle& child : object().children()) {
        if (engine::GameObject* sign = child.get()) {
            sign->setActive(shown);
        }
    }
}

bool SaveNotice::holds() {
    return world().service<engine::SaveWriter>().failing();
}

bool MuteSign::holds() {
    // Headless runs have no mix, and nothing to hear.
    const auto* mix = world().findService<engine::SoundMix>();
    return mix != nullptr && mix->muted;
}

bool EmptyListNote::holds() {
    const engine::GameObject* list = entries.get();
    // A list that no longer resolves does not count as empty, so the note hides.
    if (list == nullptr) {
        return false;
    }
    for (const engine::ObjectHandle& child : list->children()) {
        // Entries that are merely switched off count as absent.
        if (const engine::GameObject* entry = child.get(); entry != nullptr && entry->activeSelf()) {
            return false;
        }
    }
    return true;
}

} // namespace game
