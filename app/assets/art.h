#pragma once

#include "base/texture.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Every picture of the game, made in code from its id (the names of game/presentation/asset_ids.h).
// Pure: no window, no globals; the same id always gives the same pixels.
namespace assets {

/// Makes the picture for a sprite id; nullopt for an unknown id. Each call draws afresh, so a
/// caller that needs a picture twice keeps it.
std::optional<base::Texture> makeSprite(std::string_view id);

/// Size in world units at which a sprite is drawn, and its pivot as fractions of the picture
/// measured from its left and bottom edges. Unknown ids get a 1 × 1 centred box.
struct SpriteMetrics {
    float worldWidth;
    float worldHeight;
    float pivotX;
    float pivotY;
};
SpriteMetrics spriteMetrics(std::string_view id);

/// Border in pixels of a picture meant to be stretched as nine slices (corners kept, edges and
/// middle stretched); 0 for pictures drawn whole.
int sliceBorder(std::string_view id);

/// Every sprite id `makeSprite` knows, cats first by level.
std::vector<std::string> allSpriteIds();

} // namespace assets
