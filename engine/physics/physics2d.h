#pragma once

#include "engine/core/component.h"
#include "engine/core/world.h"

#include <memory>
#include <vector>

class b2Body;

namespace engine {

/// A sensor area on its object for contacts and pointer picking. It never pushes anything: contacts
/// only report that two areas began to overlap. Moving the object (a drag) moves the area at the next
/// fixed step. Active only while its object is active and the world has a Physics2D.
class Collider : public Component {
public:
    enum class Shape { Box, Circle };
    std::string_view typeName() const override { return "Collider"; }

    Shape shape = Shape::Box;
    Vec2 size{1, 1}; ///< box width and height in world units
    float radius = 0.5f;
    Vec2 offset; ///< centre relative to the object's position
    /// Static areas (tiles, the bin) never begin contacts with each other; everything else may.
    bool isStatic = false;

    ~Collider() override;

protected:
    void onEnable() override;
    void onDisable() override;

private:
    friend class Physics2D;
    b2Body* m_body = nullptr;
    Vec2 m_bodyPosition;
};

/// Box2D behind the world's PhysicsSystem: bodies follow their objects, begun contacts are buffered
/// during the step and handed to the world, which calls the components after the step.
class Physics2D : public PhysicsSystem {
public:
    Physics2D();
    ~Physics2D() override;

    void step(float seconds, std::vector<std::pair<ObjectHandle, ObjectHandle>>& begun) override;
    GameObject* topmostAt(Vec2 worldPoint) override;

    std::size_t bodyCount() const;

private:
    friend class Collider;
    void addBody(Collider& collider);
    void removeBody(Collider& collider);
    void syncPositions();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace engine
