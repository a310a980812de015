#pragma once

#include "engine/ui/presentation.h"

#include <functional>
#include <utility>

namespace game {

/// Binds buttons to operations that take a value fixed at binding time.
struct ButtonExtension {
    /// Adds one click listener to `button` that calls `OnClick(param)` with the value captured now.
    /// Listeners accumulate and run in the order they were added.
    template <typename T>
    static void AddEventListener(engine::Button& button, T param, std::function<void(T)> OnClick) {
        button.addListener([param = std::move(param), OnClick = std::move(OnClick)] { OnClick(param); });
    }
};

} // namespace game
