#pragma once

#include "engine/core/world.h"
#include "engine/frontend/pointer_router.h"
#include "engine/frontend/ui_layout.h"

#include <vector>

namespace engine::frontend {

/// What the back key (Escape, Android's back) does: it drops the text input focus of `pointer`
/// when an input holds it; else it clicks the topmost way-out button of the UI as `drawn`
/// (`Button::cancels`), closing the top open panel; with none drawn, it runs the world's
/// `BackControls`. A way-out button that something without one covers (an ad that plays) is out
/// of reach: then the key does nothing. The front end and the script harness both press it here.
void pressBack(World& world, PointerRouter& pointer, const std::vector<UiNode>& drawn);

} // namespace engine::frontend
