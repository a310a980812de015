#pragma once

#include "base/texture.h"

#include <cstdint>

// The board's furniture and the interface pieces, each drawn in code at a fixed size.
namespace assets {

base::Texture drawTableTile();           // 128 × 80
base::Texture drawDeleteBin();           // 128 × 128
base::Texture drawGiftBox(int which);    // 128 × 128; 1 red with gold ribbon, 2 blue with dots
base::Texture drawWoodPanel();           // 128 × 128, nine-slice with a 36 px border
base::Texture drawWoodButton();          // 192 × 72, nine-slice with a 32 px border
base::Texture drawOfferTable(bool gift); // 160 × 128, pale so the blinking tint shows
base::Texture drawMakeCatButton();       // 128 × 128
base::Texture drawRipple();              // 128 × 128 white ring, tinted by whoever draws it
base::Texture drawSpinnerFrame(int frame, int frameCount); // 64 × 64
base::Texture drawAccountPlaceholder();                    // 128 × 128
base::Texture drawBackground();                            // 256 × 456
base::Texture drawShopIcon();                              // 64 × 64, light on the buttons' wood
base::Texture drawOrdersIcon();                            // 64 × 64
base::Texture drawFriendsIcon();                           // 64 × 64

/// The colour the background shows where the game's screen ends above and below (between the two:
/// its gradient is pale at the top, warmer at the bottom); the bars of a taller or wider screen.
inline constexpr std::uint32_t backgroundEdgeRgb = 0xFFE2CD;

} // namespace assets
