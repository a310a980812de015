#pragma once

#include "engine/core/texture.h"

// The board's furniture and the interface pieces, each drawn in code at a fixed size.
namespace assets {

engine::Texture drawTableTile();           // 128 × 80
engine::Texture drawDeleteBin();           // 128 × 128
engine::Texture drawGiftBox(int which);    // 128 × 128; 1 red with gold ribbon, 2 blue with dots
engine::Texture drawWoodPanel();           // 128 × 128, nine-slice with a 36 px border
engine::Texture drawWoodButton();          // 192 × 72, nine-slice with a 32 px border
engine::Texture drawOfferTable(bool gift); // 160 × 128, pale so the blinking tint shows
engine::Texture drawMakeCatButton();       // 128 × 128
engine::Texture drawRipple();              // 128 × 128 white ring, tinted by whoever draws it
engine::Texture drawSpinnerFrame(int frame, int frameCount); // 64 × 64
engine::Texture drawAccountPlaceholder();                    // 128 × 128
engine::Texture drawBackground();                            // 256 × 456

} // namespace assets
