#pragma once

#include "engine/core/world.h"

namespace game {

/// Builds the game scene (build index 1): save owner, board with its templates, camera, delete
/// bin, sounds, the spawner and the UI canvas with texts, offer tables, the make-cat control and
/// the message panels. Component order matters: the save owner starts before the board, and the
/// board before the camera fit.
void buildGameScene(engine::World& world);

} // namespace game
