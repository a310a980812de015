#pragma once

#include "engine/core/world.h"

namespace game {

/// The "How to play" scene (build index 2): the rules in a few lines, and a way back to the start.
void buildHowToPlayScene(engine::World& world);

} // namespace game
