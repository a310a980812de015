/*
 * Maps points between screen pixels and world units around the camera's position, using a scale
 * worked out from the viewport height. The two conversions are inverses, so a change to the scale
 * or the flipped y axis in one belongs in the other too.
 */
#include "engine/core/camera.h"

#include "engine/core/world.h"

namespace engine {

float Camera::aspect() const {
    const World& w = world();
    return w.viewportHeight() > 0
               ? static_cast<float>(w.viewportWidth()) / static_cast<float>(w.viewportHeight())
               : 1.0f;
}

Vec2 Camera::screenToWorld(Vec2 screen) const {
    const World& w = world();
    const Vec3 centre = object().position();
    // A viewport 600 pixels high with size 5 gives 600 / 10 = 60 pixels per unit, used for both
    // axes.
    const float pixelsPerUnit = static_cast<float>(w.viewportHeight()) / (2 * orthographicSize);
    return {centre.x + (screen.x - static_cast<float>(w.viewportWidth()) / 2) / pixelsPerUnit,
            centre.y - (screen.y - static_cast<float>(w.viewportHeight()) / 2) / pixelsPerUnit};
}

Vec2 Camera::worldToScreen(Vec2 point) const {
    const World& w = world();
    const Vec3 centre = object().position();
    const float pixelsPerUnit = static_cast<float>(w.viewportHeight()) / (2 * orthographicSize);
    return {static_cast<float>(w.viewportWidth()) / 2 + (point.x - centre.x) * pixelsPerUnit,
            static_cast<float>(w.viewportHeight()) / 2 - (point.y - centre.y) * pixelsPerUnit};
}

} // namespace engine
