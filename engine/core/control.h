#pragma once

#include "engine/core/handle.h"
#include "engine/core/operations.h"
#include "engine/core/world.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace engine {

namespace detail {
/// A control names an operation its type lacks: a fault of the scene's code, refused as it is
/// built. Logs the type and the name, then stops the program.
[[noreturn]] void refuseUnknownOperation(const std::type_info& type, std::string_view name);

/// The names as they are kept by a listener, each one checked against T's table.
template <typename T> std::vector<std::string> boundNames(std::initializer_list<std::string_view> names) {
    std::vector<std::string> kept;
    for (const std::string_view name : names) {
        if (!T::operations.has(name)) {
            refuseUnknownOperation(typeid(T), name);
        }
        kept.emplace_back(name);
    }
    return kept;
}
} // namespace detail

/// A click listener that runs `target`'s operation `name` (with `argument`) while the target is
/// there. A name that T's table lacks stops the program here, as the scene is built.
template <typename T>
std::function<void()> control(Ref<T> target, std::string_view name, std::string argument = {}) {
    return [target, name = std::move(detail::boundNames<T>({name}).front()), argument = std::move(argument)] {
        if (T* component = target.get()) {
            component->invokeOperation(name, argument);
        }
    };
}

/// Same, for several of `target`'s operations in order (a click sound, then the work).
template <typename T>
std::function<void()> control(Ref<T> target, std::initializer_list<std::string_view> names) {
    return [target, operations = detail::boundNames<T>(names)] {
        for (const std::string& name : operations) {
            if (T* component = target.get()) {
                component->invokeOperation(name);
            }
        }
    };
}

/// Same, for the component of type T that `World::find` gives at click time (for panels that
/// outlive the scene whose component they were first wired to).
template <typename T>
std::function<void()> controlFound(World& world, std::initializer_list<std::string_view> names) {
    return [&world, operations = detail::boundNames<T>(names)] {
        for (const std::string& name : operations) {
            if (const Ref<T> component = world.find<T>()) {
                component->invokeOperation(name);
            }
        }
    };
}

template <typename T> std::function<void()> controlFound(World& world, std::string_view name) {
    return controlFound<T>(world, {name});
}

} // namespace engine
