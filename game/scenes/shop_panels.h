#pragma once

#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace game {

/// The menu panels over the board: the shop with its order dialogs, the orders list, the friends
/// panel and the quit dialog, with the buttons on `canvas` that open them. The three lists are kept
/// across scene loads with their panels, so a later game scene wires its buttons to those.
void buildShopPanels(engine::World& world, engine::GameObject& canvas, engine::GameObject& boardObject);

} // namespace game
