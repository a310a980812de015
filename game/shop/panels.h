#pragma once

#include "engine/core/game_object.h"
#include "engine/core/handle.h"
#include "engine/ui/presentation.h"

// How the shop's components switch the scene's panels; each does nothing for a panel that is gone.
namespace game::panel {

/// Activates or deactivates the whole object.
inline void setActive(const engine::ObjectHandle& panel, bool active) {
    if (engine::GameObject* p = panel.get()) {
        p->setActive(active);
    }
}

/// Shows or hides a big panel by its canvas; the object stays active.
inline void setShown(const engine::ObjectHandle& panel, bool shown) {
    if (engine::GameObject* p = panel.get()) {
        if (auto* canvas = p->getComponent<engine::Canvas>()) {
            canvas->setEnabled(shown);
        }
    }
}

/// The first animator on the panel itself or, failing that, among its descendants.
inline engine::Animator* animatorOf(const engine::ObjectHandle& panel) {
    engine::GameObject* p = panel.get();
    return p == nullptr ? nullptr : p->getComponentInChildren<engine::Animator>();
}

inline void setBool(const engine::ObjectHandle& panel, const char* name, bool value) {
    if (engine::Animator* animator = animatorOf(panel)) {
        animator->setBool(name, value);
    }
}

inline void play(const engine::ObjectHandle& panel, const char* state) {
    if (engine::Animator* animator = animatorOf(panel)) {
        animator->play(state);
    }
}

} // namespace game::panel
