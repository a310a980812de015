/*
 * Keeps the object tree consistent: active state, parent links, paths and positions. Active state
 * is cached per object against a version number shared through the world, so every change to a
 * flag or parent must raise that number before the state is read again. Children are held as
 * handles and parents as plain pointers.
 */
#include "engine/core/game_object.h"

#include "engine/core/world.h"

#include <algorithm>

namespace engine {

GameObject* ObjectHandle::get() const {
    return m_world == nullptr ? nullptr : m_world->resolve(*this);
}

bool GameObject::activeInHierarchy() const {
    // A stale entry is recomputed through the parent, which refreshes stale ancestors on the way;
    // siblings asked later stop at the parent's cached answer.
    if (m_activeVersion != m_world->m_hierarchyVersion) {
        const GameObject* p = parent();
        m_activeInHierarchy = m_activeSelf && (p == nullptr || p->activeInHierarchy());
        m_activeVersion = m_world->m_hierarchyVersion;
    }
    return m_activeInHierarchy;
}

void GameObject::setActive(bool active) {
    if (active == m_activeSelf) {
        return;
    }
    const bool wasActive = activeInHierarchy();
    m_activeSelf = active;
    // Without this step the next query would return the cached old state and the change would go
    // unnoticed.
    ++m_world->m_hierarchyVersion;
    const bool nowActive = activeInHierarchy();
    // Under an inactive parent the own flag changes but the effective state does not, so nothing
    // below needs telling.
    if (wasActive == nowActive) {
        return;
    }
    m_world->refreshActive(*this);
    if (m_underConstruction) {
        return;
    }
    if (nowActive) {
        m_world->activate(*this);
    } else {
        m_world->deactivate(*this);
    }
}

void GameObject::setParent(GameObject* parent) {
    // Both values must be read before the links change, since they depend on the old parent.
    const Vec3 world = position();
    const bool wasActive = activeInHierarchy();
    if (GameObject* old = m_parent) {
        std::erase(old->m_children, m_handle);
    } else {
        std::erase(m_world->m_roots, m_handle);
    }
    if (parent != nullptr) {
        m_parent = parent;
        parent->m_children.push_back(m_handle);
    } else {
        m_parent = nullptr;
        m_world->m_roots.push_back(m_handle);
    }
    ++m_world->m_hierarchyVersion;
    if (activeInHierarchy() != wasActive) {
        m_world->refreshActive(*this);
    }
    // Recomputes the local offset against the new parent: an object at x 5 moved under a parent at
    // x 3 gets the offset 2.
    setPosition(world);
}

// Filled from the end in one allocation: the harness dump asks every object for its path.
std::string GameObject::path() const {
    std::size_t length = m_name.size();
    for (const GameObject* p = parent(); p != nullptr; p = p->parent()) {
        length += p->m_name.size() + 1;
    }
    std::string out(length, '/');
    std::size_t end = length;
    for (const GameObject* o = this; o != nullptr; o = o->parent()) {
        end -= o->m_name.size();
        std::copy(o->m_name.begin(), o->m_name.end(), out.begin() + static_cast<std::ptrdiff_t>(end));
        // Steps over the separator already in the string, except at the root, where end is 0 and
        // would wrap. For "A/B", B lands at 2, end drops to 1, and A lands at 0.
        end -= end > 0 ? 1 : 0;
    }
    return out;
}

GameObject* GameObject::findChild(std::string_view name) const {
    for (const ObjectHandle& h : m_children) {
        GameObject* child = h.get();
        if (child == nullptr) {
            continue;
        }
        if (child->m_name == name) {
            return child;
        }
        // The whole subtree of one child is searched before the next child, so a deep match can
        // win over a later direct child.
        if (GameObject* deeper = child->findChild(name)) {
            return deeper;
        }
    }
    return nullptr;
}

Vec3 GameObject::position() const {
    const GameObject* p = parent();
    return p == nullptr ? m_localPosition : p->position() + m_localPosition;
}

void GameObject::setPosition(Vec3 position) {
    const GameObject* p = parent();
    m_localPosition = p == nullptr ? position : position - p->position();
}

void GameObject::attach(std::unique_ptr<Component> component) {
    m_world->attachComponent(*this, std::move(component));
}

} // namespace engine
