#pragma once

#include "engine/core/task.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

namespace engine {

class Component;
class GameObject;
class World;

/// The operations of one component type by name; `Operations<T>` (operations.h) is the one kind.
class OperationTable {
public:
    virtual ~OperationTable() = default;
    virtual bool has(std::string_view name) const = 0;
    /// Runs the named operation on `target`, which is of the table's type; false when it has none.
    virtual bool invoke(Component& target, std::string_view name, std::string_view argument) const = 0;
};

/// Behaviour attached to a GameObject. The world calls the `on…` callbacks in its fixed frame order
/// (see world.h). Owned by its object; destroyed with it at the end of the frame of its removal.
/// Never keep a raw pointer to another object's component across frames: keep a Ref.
class Component {
public:
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    /// The component's type name as scene controls and the harness address it ("Camera", "Button").
    virtual std::string_view typeName() const = 0;

    GameObject& object() const { return *m_object; }
    World& world() const;

    /// Whether the component itself is enabled (independent of its object's activity).
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    /// Enabled and its object active in the hierarchy: it receives callbacks.
    bool isActiveAndEnabled() const;
    /// Grows with every component attached in the world: a later component has a larger value.
    std::uint64_t creationSequence() const { return m_sequence; }

    /// Starts a task owned by this component; it runs at once up to its first wait. It ends silently
    /// when this component's object is removed or deactivated.
    void startTask(Task task);
    /// Ends every task of this component (they are never resumed).
    void stopAllTasks();

    /// Runs the named operation once after `seconds` of game time. Nothing cancels it.
    void invokeLater(std::string_view name, double seconds);
    /// Runs a bound operation now (for scene controls, delayed calls and the harness); false when
    /// the component has no operation of that name.
    bool invokeOperation(std::string_view name, std::string_view argument = {});

protected:
    Component() = default;

    /// Binds the type's table of operations, once, in the constructor of the type it lists.
    void bindOperations(const OperationTable& operations) { m_operations = &operations; }

    // Callbacks, in the order a component first meets them.
    virtual void onCreate() {}      ///< once, when its object first becomes active (or at creation if active)
    virtual void onEnable() {}      ///< each time it becomes active and enabled, also the first
    virtual void onFirstActive() {} ///< once, before its first frame or fixed step callback
    virtual void onFixedStep() {}   ///< each fixed step of 0.02 s game time
    virtual void onFrame() {}       ///< each frame
    virtual void onDisable() {}     ///< deactivated, disabled, removed, or its scene unloaded
    virtual void onPointerPressed() {}
    virtual void onPointerReleased() {}
    virtual void onContactBegin(GameObject& /*other*/) {}
    virtual void onFocusChanged(bool /*focused*/) {}
    virtual void onAppQuit() {}

private:
    friend class World;
    friend class GameObject;
    friend class ActiveComponents;
    GameObject* m_object = nullptr;
    std::uint64_t m_sequence = 0;
    std::size_t m_listIndex = SIZE_MAX; ///< its place in the world's component list, if in it
    bool m_listedActive = false;        ///< whether it is in the world's ActiveComponents
    bool m_enabled = true;
    bool m_created = false;
    bool m_started = false;
    bool m_enabledNotified = false;
    const OperationTable* m_operations = nullptr; ///< static, of the component's type
};

/// dynamic_cast<T*> for components, answered from a table kept per thread and keyed by the
/// component's dynamic type: whether a type is a T never changes, while a failing dynamic_cast
/// compares type names, and finding components in a large scene fails thousands of times.
template <typename T> T* componentCast(Component* c) {
    if (c == nullptr) {
        return nullptr;
    }
    thread_local std::unordered_map<const std::type_info*, bool> isT;
    const std::type_info* type = &typeid(*c);
    auto known = isT.find(type);
    if (known == isT.end()) {
        known = isT.emplace(type, dynamic_cast<T*>(c) != nullptr).first;
    }
    if (!known->second) {
        return nullptr;
    }
    if constexpr (std::is_base_of_v<Component, T>) {
        return static_cast<T*>(c);
    } else {
        return dynamic_cast<T*>(c);
    }
}

} // namespace engine
