/*
 * Asks of each display in turn whether it alone shows enough of the window's top strip; parts on
 * two displays are not added up.
 */
#include "engine/frontend/window_placement.h"

#include <algorithm>

namespace engine::frontend {

bool reachable(const WindowPlacement& placement, std::span<const DisplayBounds> displays) {
    const int needWidth = std::min(64, placement.width);
    const int needHeight = std::min(32, placement.height);
    return std::any_of(displays.begin(), displays.end(), [&](const DisplayBounds& d) {
        const int left = std::max(placement.x, d.x);
        const int right = std::min(placement.x + placement.width, d.x + d.width);
        const int top = std::max(placement.y, d.y);
        // A window at y = -10 on a display starting at 0 shows 22 of 32 points and fails.
        const int bottom = std::min(placement.y + needHeight, d.y + d.height);
        return right - left >= needWidth && bottom - top >= needHeight;
    });
}

} // namespace engine::frontend
