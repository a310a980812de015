#pragma once

#include "engine/core/world.h"

namespace game {

/// Registers the three scenes by build index, the game's sorting layers, and the harness dump
/// sections "board" (size, highest level, coins and occupied cells), "record" (the board save
/// record) and "savefile" (what "/player01.dat" holds now; null without a file).
void registerScenes(engine::World& world);

} // namespace game
