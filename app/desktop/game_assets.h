#pragma once

#include "engine/frontend/frontend.h"

namespace app {

/// The game's pictures and sounds, made in code by app/assets, as the front end asks for them.
engine::frontend::AssetSource gameAssets();

/// How the game's panels and cats move when their animators change.
engine::frontend::AnimationCues gameAnimationCues();

} // namespace app
