#pragma once

#include <cstdint>

namespace engine {

class GameObject;
class World;

/// A non-owning, generation-checked reference to a scene object. It reads as empty once the object's
/// removal has taken effect (at the end of the frame of its removal) or its scene was unloaded.
class ObjectHandle {
public:
    ObjectHandle() = default;
    ObjectHandle(World* world, std::uint32_t index, std::uint32_t generation)
        : m_world(world), m_index(index), m_generation(generation) {}

    /// The object, or nullptr when it is gone.
    GameObject* get() const;
    bool alive() const { return get() != nullptr; }
    explicit operator bool() const { return alive(); }
    GameObject* operator->() const { return get(); }
    GameObject& operator*() const { return *get(); }

    std::uint32_t index() const { return m_index; }
    friend bool operator==(const ObjectHandle& a, const ObjectHandle& b) {
        return a.m_world == b.m_world && a.m_index == b.m_index && a.m_generation == b.m_generation;
    }

private:
    World* m_world = nullptr;
    std::uint32_t m_index = 0;
    std::uint32_t m_generation = 0;
};

/// A non-owning reference to a component: valid while its object lives.
template <typename T> class Ref {
public:
    Ref() = default;
    Ref(ObjectHandle object, T* component) : m_object(object), m_component(component) {}

    T* get() const { return m_object.alive() ? m_component : nullptr; }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    ObjectHandle objectHandle() const { return m_object; }
    friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }

private:
    ObjectHandle m_object;
    T* m_component = nullptr;
};

} // namespace engine
