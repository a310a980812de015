#pragma once

#include "engine/core/world.h"

namespace game {

/// The rule of the game's kept single-instance components (`GameData`, `BGSound`, `SoundInventory`):
/// the first one made is the instance and is kept across scene loads; a later one, which a scene
/// loaded again brings, removes itself. The instance is the oldest of its type that the world's
/// lookup finds, so `world.find<T>()` reaches it from anywhere and no slot of its own is needed.
template <typename T> bool isSingleInstance(const T& component) {
    return component.world().template find<T>().get() == &component;
}

} // namespace game
