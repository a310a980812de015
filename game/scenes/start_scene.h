#pragma once

#include "engine/core/world.h"

namespace game {

/// The kept level-progress object (tagged "GameData") that every start scene brings.
void addLevelProgressObject(engine::World& world);
/// The start scene (build index 0). For now it only moves on to the game scene.
void buildStartScene(engine::World& world);
/// The "how to play" scene (build index 2); a placeholder.
void buildHowToPlayScene(engine::World& world);

} // namespace game
