#pragma once

#include "base/log.h"
#include "base/number_text.h"
#include "engine/core/component.h"

#include <charconv>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace engine {

namespace detail {
/// The whole argument text as a number; nothing, logged, when it is not one.
template <typename Value>
std::optional<Value> numberArgument(std::string_view name, std::string_view argument) {
    Value value{};
    const char* end = argument.data() + argument.size();
    if (const auto read = base::fromChars(argument.data(), end, value);
        read.ec != std::errc() || read.ptr != end) {
        const char* wanted =
            std::is_same_v<Value, int> ? " needs a whole number, not '" : " needs a number, not '";
        base::Log::write("control: " + std::string(name) + wanted + std::string(argument) + "'",
                         base::Severity::warning);
        return std::nullopt;
    }
    return value;
}
} // namespace detail

/// An operation a component offers to scene controls, delayed calls and the harness: its name and
/// the member function it runs. One taking a number reads it from the control's argument text.
template <typename T> struct Operation {
    using Plain = void (T::*)();
    using Whole = void (T::*)(int);
    using Number = void (T::*)(float);

    std::string_view name;
    std::variant<Plain, Whole, Number> run;
};

/// The operations of a component type, written once beside its member functions (a static
/// `operations` member of the type) and bound by its constructor (`Component::bindOperations`).
/// Scenes wire buttons to them by name through `control` (control.h), which refuses a name the
/// table lacks.
template <typename T> class Operations final : public OperationTable {
public:
    Operations(std::initializer_list<Operation<T>> operations) : m_operations(operations) {}

    bool has(std::string_view name) const override { return find(name) != nullptr; }

    bool invoke(Component& target, std::string_view name, std::string_view argument) const override {
        const Operation<T>* operation = find(name);
        if (operation == nullptr) {
            return false;
        }
        T& self = static_cast<T&>(target);
        std::visit(
            [&](auto run) {
                using Run = decltype(run);
                using Value =
                    std::conditional_t<std::is_same_v<Run, typename Operation<T>::Whole>, int, float>;
                if constexpr (std::is_same_v<Run, typename Operation<T>::Plain>) {
                    (self.*run)();
                } else if (const std::optional<Value> value = detail::numberArgument<Value>(name, argument)) {
                    (self.*run)(*value);
                }
            },
            operation->run);
        return true;
    }

private:
    const Operation<T>* find(std::string_view name) const {
        for (const Operation<T>& operation : m_operations) {
            if (operation.name == name) {
                return &operation;
            }
        }
        return nullptr;
    }

    std::vector<Operation<T>> m_operations;
};

} // namespace engine
