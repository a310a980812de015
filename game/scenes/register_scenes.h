#pragma once

#include "engine/core/world.h"

namespace game {

/// Registers the three scenes by build index and the harness dump sections "board" (size, highest
/// level, coins and occupied cells) and "record" (the board save record).
void registerScenes(engine::World& world);

} // namespace game
