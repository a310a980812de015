#pragma once

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

/// An orthographic camera at its object's position. `orthographicSize` is half the visible height in
/// world units; the visible width follows the world's viewport aspect.
class Camera : public Component {
public:
    std::string_view typeName() const override { return "Camera"; }

    float orthographicSize = 5;
    Color background{0.2f, 0.3f, 0.45f, 1};

    float aspect() const;
    float halfWidth() const { return orthographicSize * aspect(); }
    /// Screen pixels (origin top left, y down) to world units, and back.
    Vec2 screenToWorld(Vec2 screen) const;
    Vec2 worldToScreen(Vec2 world) const;
};

} // namespace engine
