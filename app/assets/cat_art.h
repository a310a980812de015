#pragma once

#include "base/texture.h"

namespace assets {

constexpr int catSpriteSize = 128;

/// The cat of `level` (1..200): the band of 20 levels sets the colour family, the level within
/// the band the coat pattern, every tenth level a new accessory, and a badge shows the number.
base::Texture drawCat(int level);

/// The game's icon, `size` × `size` pixels: the first cat without its badge, drawn at that
/// resolution rather than scaled.
base::Texture drawAppIcon(int size);

} // namespace assets
