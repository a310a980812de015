#pragma once

#include "engine/ui/presentation.h"

// The game's sorting layers, back to front: the background and the table tiles, then the resting
// cats with the delete bin, then a cat held by a drag. The scenes give them to the world.
namespace game::layer {

inline constexpr const char* Background = "Background";
inline constexpr const char* Default = engine::SortingLayers::defaultLayer;
inline constexpr const char* Cats = "Cats";

} // namespace game::layer
