#pragma once

#include "engine/frontend/frontend.h"

namespace app {

/// The game's pictures and sounds, made in code by app/assets, as the front end asks for them.
engine::frontend::AssetSource gameAssets();

/// The front end as the game looks: how its panels and cats move when their animators change, and
/// bars outside its screen in the colour of its background's edge.
engine::frontend::FrontendOptions gameFrontendOptions();

} // namespace app
