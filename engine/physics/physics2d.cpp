/*
 * Uses Box2D to detect overlaps, not to move anything: positions flow from the game objects into
 * the bodies, never back. Colliders gain a body when enabled and lose it when disabled or
 * destroyed. Both step and topmostAt first copy moved positions over, then step appends the pairs
 * that began to touch and topmostAt picks the collider drawn last under a point. Each fixture's
 * user data leads back to its collider.
 */
#include "engine/physics/physics2d.h"

#include "engine/core/game_object.h"
#include "engine/ui/presentation.h"

#include <algorithm>
#include <box2d/box2d.h>

namespace engine {
namespace {

Collider* colliderOf(b2Fixture* fixture) {
    return reinterpret_cast<Collider*>(fixture->GetUserData().pointer);
}

// Box2D is locked during the step: the listener only copies what began into the buffer.
class BeginBuffer : public b2ContactListener {
public:
    // Set only while a step runs; contacts are dropped when it is null.
    std::vector<std::pair<ObjectHandle, ObjectHandle>>* out = nullptr;
    void BeginContact(b2Contact* contact) override {
        Collider* a = colliderOf(contact->GetFixtureA());
        Collider* b = colliderOf(contact->GetFixtureB());
        if (out != nullptr && a != nullptr && b != nullptr) {
            out->emplace_back(a->object().handle(), b->object().handle());
        }
    }
};

} // namespace

struct Physics2D::Impl {
    b2World world{b2Vec2(0, 0)};
    BeginBuffer listener;
    std::vector<Collider*> colliders;
};

Physics2D::Physics2D() : m_impl(std::make_unique<Impl>()) {
    // Box2D skips contact updates between bodies that are all asleep, so overlaps could go
    // unnoticed.
    m_impl->world.SetAllowSleeping(false);
    m_impl->world.SetContactListener(&m_impl->listener);
}

// Colliders may outlive the physics; with the pointer cleared, their destructors do not try to
// remove a body that is gone.
Physics2D::~Physics2D() {
    for (Collider* c : m_impl->colliders) {
        c->m_body = nullptr;
    }
}

std::size_t Physics2D::bodyCount() const {
    return m_impl->colliders.size();
}

void Physics2D::addBody(Collider& collider) {
    const Vec3 p = collider.object().position();
    b2BodyDef def;
    // Box2D makes no contact between two static bodies, so such a pair is never reported.
    def.type = collider.isStatic ? b2_staticBody : b2_dynamicBody;
    def.position.Set(p.x, p.y);
    def.gravityScale = 0;
    def.fixedRotation = true;
    b2Body* body = m_impl->world.CreateBody(&def);

    b2PolygonShape box;
    b2CircleShape circle;
    b2FixtureDef fixture;
    if (collider.shape == Collider::Shape::Box) {
        // SetAsBox takes half extents: a size of 4 × 2 is passed as 2 and 1.
        box.SetAsBox(collider.size.x / 2, collider.size.y / 2, b2Vec2(collider.offset.x, collider.offset.y),
                     0);
        fixture.shape = &box;
    } else {
        circle.m_radius = collider.radius;
        circle.m_p.Set(collider.offset.x, collider.offset.y);
        fixture.shape = &circle;
    }
    // A sensor reports overlaps without pushing the bodies apart.
    fixture.isSensor = true;
    fixture.density = 1;
    fixture.userData.pointer = reinterpret_cast<std::uintptr_t>(&collider);
    body->CreateFixture(&fixture);
    collider.m_body = body;
    collider.m_bodyPosition = p.xy();
    m_impl->colliders.push_back(&collider);
}

// May be called for a collider that has no body; both parts then do nothing.
void Physics2D::removeBody(Collider& collider) {
    if (collider.m_body != nullptr) {
        m_impl->world.DestroyBody(collider.m_body);
        collider.m_body = nullptr;
    }
    std::erase(m_impl->colliders, &collider);
}

void Physics2D::syncPositions() {
    for (Collider* c : m_impl->colliders) {
        const Vec2 p = c->object().position().xy();
        // Only x and y count, so a change of z alone leaves the body untouched.
        if (p != c->m_bodyPosition) {
            c->m_body->SetTransform(b2Vec2(p.x, p.y), 0);
            c->m_body->SetAwake(true);
            c->m_bodyPosition = p;
        }
    }
}

void Physics2D::step(float seconds, std::vector<std::pair<ObjectHandle, ObjectHandle>>& begun) {
    syncPositions();
    m_impl->listener.out = &begun;
    m_impl->world.Step(seconds, 1, 1);
    // The buffer belongs to the caller and must not be kept past the step.
    m_impl->listener.out = nullptr;
}

GameObject* Physics2D::topmostAt(Vec2 point) {
    syncPositions();
    struct Query : b2QueryCallback {
        b2Vec2 point;
        std::vector<Collider*> hits;
        bool ReportFixture(b2Fixture* fixture) override {
            // The query matches bounding boxes only, so a point in the corner of a circle's box is
            // rejected here.
            if (fixture->TestPoint(point)) {
                hits.push_back(colliderOf(fixture));
            }
            // Returning true keeps the query going, as all hits are needed for ranking.
            return true;
        }
    } query;
    query.point.Set(point.x, point.y);
    b2AABB box;
    box.lowerBound.Set(point.x - 0.001f, point.y - 0.001f);
    box.upperBound.Set(point.x + 0.001f, point.y + 0.001f);
    m_impl->world.QueryAABB(&query, box);

    // Topmost: the sprite drawn last; an object without one ranks as a default sprite made with its collider.
    auto rank = [](Collider* c) {
        if (const SpriteRenderer* r = c->object().getComponent<SpriteRenderer>()) {
            return drawingOrder(*r);
        }
        return std::tuple(sortingLayerRank(c->world(), SortingLayers::defaultLayer), 0,
                          c->creationSequence());
    };
    Collider* best = nullptr;
    for (Collider* c : query.hits) {
        // The strict comparison keeps the earlier hit when two rank equal.
        if (best == nullptr || rank(best) < rank(c)) {
            best = c;
        }
    }
    return best != nullptr ? &best->object() : nullptr;
}

Collider::~Collider() {
    if (m_body != nullptr) {
        if (auto* physics = dynamic_cast<Physics2D*>(world().physics())) {
            physics->removeBody(*this);
        }
    }
}

void Collider::onEnable() {
    // The null test keeps a collider that already has a body from getting a second one.
    if (auto* physics = dynamic_cast<Physics2D*>(world().physics());
        physics != nullptr && m_body == nullptr) {
        physics->addBody(*this);
    }
}

void Collider::onDisable() {
    if (auto* physics = dynamic_cast<Physics2D*>(world().physics())) {
        physics->removeBody(*this);
    }
}

} // namespace engine
