#pragma once

#include "engine/ui/presentation.h"

#include <cstdint>
#include <string>

namespace game {

/// What a list entry shows, filled while the shop draws its entries. A fresh record has 0 in its
/// integers, no picture and empty texts; fields a list does not fill keep those values. The
/// picture's texture is shared with the entry that shows it.
struct Display {
    std::int32_t iddisplay = 0;
    engine::Sprite imagesprite;
    std::string title;
    std::int32_t coinsdisplay = 0;
    std::int32_t pricedisplay = 0;
    std::string requestdisplay;
    std::string confirmationdisplay;
};

/// The same layout, filled by the orders list.
struct Display1 : Display {};

/// The same layout, filled by the friends list.
struct Display2 : Display {};

} // namespace game
