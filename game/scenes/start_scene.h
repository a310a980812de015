#pragma once

#include "engine/core/world.h"

namespace game {

/// The kept level-progress object (tagged "GameData") that every start scene brings.
void addLevelProgressObject(engine::World& world);
/// The start scene (build index 0): title, music and the login gate of `BGSound` (login, play and
/// skip panels with the loading spinner, on a canvas kept with it), and the way to "How to play".
void buildStartScene(engine::World& world);

} // namespace game
