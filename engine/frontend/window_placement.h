#pragma once

#include <span>

namespace engine::frontend {

/// Where the window sits on the desktop, in screen points: its position and size while windowed,
/// and whether it covers its display (desktop fullscreen, letterboxed like any window).
struct WindowPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool fullscreen = false;
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

/// A display's rectangle in screen points.
struct DisplayBounds {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// Whether enough of a window at `placement` lies on one of `displays` for the player to grab it:
/// a strip along its top edge (where a title bar is) at least 64 × 32 points, or all of a smaller
/// window. A window restored off every display (one unplugged since) is centred instead.
bool reachable(const WindowPlacement& placement, std::span<const DisplayBounds> displays);

} // namespace engine::frontend
