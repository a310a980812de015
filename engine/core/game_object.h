#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine {

/// A scene object: name, tag, own active flag, parent and ordered children, a position, components.
/// Owned by the World (create through it); code keeps ObjectHandles, not pointers, across frames.
/// Positions are translations only: a child's world position is its parent's plus its local offset.
class GameObject {
public:
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    World& world() const { return *m_world; }
    ObjectHandle handle() const { return m_handle; }

    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    const std::string& tag() const { return m_tag; }
    void setTag(std::string tag) { m_tag = std::move(tag); }
    bool compareTag(std::string_view tag) const { return m_tag == tag; }

    /// The object's own flag; `activeInHierarchy` also needs every ancestor's.
    bool activeSelf() const { return m_activeSelf; }
    bool activeInHierarchy() const;
    /// Activates or deactivates; components below get enable/disable callbacks at once.
    void setActive(bool active);

    /// True from the frame's `remove` call until the removal takes effect at the end of the frame.
    bool removalPending() const { return m_removalPending; }

    GameObject* parent() const { return m_parent; }
    const std::vector<ObjectHandle>& children() const { return m_children; }
    /// Re-parents keeping the world position; nullptr makes it a root.
    void setParent(GameObject* parent);
    /// "Parent/Child/…" names from the root.
    std::string path() const;
    /// The first descendant (depth first) with that name, or nullptr.
    GameObject* findChild(std::string_view name) const;

    Vec3 position() const;
    void setPosition(Vec3 position);
    Vec3 localPosition() const { return m_localPosition; }
    void setLocalPosition(Vec3 position) { m_localPosition = position; }

    /// Adds a component. On an object that already runs (not being built), its created and
    /// enabled callbacks run at once when the object is active.
    template <typename T, typename... Args> T& addComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T& component = *owned;
        attach(std::move(owned));
        return component;
    }

    /// The first component of type T (or derived from it) on this object, or nullptr.
    template <typename T> T* getComponent() const {
        for (const auto& c : m_components) {
            if (auto* typed = componentCast<T>(c.get())) {
                return typed;
            }
        }
        return nullptr;
    }
    /// The first component of type T on this object or its descendants (active or not).
    template <typename T> T* getComponentInChildren() const;

    template <typename T> Ref<T> ref() const { return Ref<T>(m_handle, getComponent<T>()); }

    const std::vector<std::unique_ptr<Component>>& components() const { return m_components; }

private:
    friend class World;
    friend class Component;
    GameObject(World& world, ObjectHandle handle, std::string name)
        : m_world(&world), m_handle(handle), m_name(std::move(name)) {}
    void attach(std::unique_ptr<Component> component);

    World* m_world;
    ObjectHandle m_handle;
    std::string m_name;
    std::string m_tag = "Untagged";
    bool m_activeSelf = true;
    /// activeInHierarchy as last worked out, valid while m_activeVersion is the world's
    /// hierarchyVersion: every component asks it several times a frame, and the answer changes
    /// only when some object's flag or parent does.
    mutable bool m_activeInHierarchy = false;
    mutable std::uint64_t m_activeVersion = 0;
    bool m_removalPending = false;
    bool m_kept = false;
    bool m_underConstruction = false;
    bool m_isPrototype = false;
    /// A plain pointer: an object is destroyed with its children, so it never outlives its parent,
    /// and walks up the tree (active in hierarchy, every component, every frame) stay cheap.
    GameObject* m_parent = nullptr;
    std::vector<ObjectHandle> m_children;
    Vec3 m_localPosition;
    std::vector<std::unique_ptr<Component>> m_components;
};

template <typename T> T* GameObject::getComponentInChildren() const {
    if (T* own = getComponent<T>()) {
        return own;
    }
    for (const ObjectHandle& child : m_children) {
        if (GameObject* c = child.get()) {
            if (T* found = c->getComponentInChildren<T>()) {
                return found;
            }
        }
    }
    return nullptr;
}

} // namespace engine
