#pragma once

#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace game {

/// The music selector of the game scene: a music button on `canvas` and the kept `SoundInventory`
/// with its tracks and its music panel on a canvas of its own (the panel must outlive the scene,
/// like the selector).
void buildMusicSelector(engine::World& world, engine::GameObject& canvas);

} // namespace game
