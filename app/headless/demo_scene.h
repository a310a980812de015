#pragma once

#include "engine/core/world.h"

namespace app {

/// A small scene for the harness and the runtime's tests: a camera, a draggable "Mover" and three
/// boxes "A", "B", "C" at x = 2, 4, 6, each with a collider and a component that logs its callbacks.
void registerDemoScene(engine::World& world);

} // namespace app
