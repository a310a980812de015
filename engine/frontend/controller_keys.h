#pragma once

#include "engine/frontend/key_cursor.h"

#include <optional>

namespace engine::frontend {

/// The key of play a game controller's button presses (an SDL_GameControllerButton): the d-pad
/// walks, A selects, B goes back, X is the P key (the screen's main action), the shoulders walk the
/// buttons. Nullopt for a button with no key.
std::optional<KeyPress> controllerButtonKey(int button);

/// The left stick as the arrow keys: one press each time it is pushed past the threshold along an
/// axis, the next once it came back near the middle, so holding it still walks one step.
class StickArrows {
public:
    static constexpr int pushed = 20000;
    static constexpr int rested = 12000;
    /// A motion of `axis` (an SDL_GameControllerAxis) to `value` (-32768 to 32767; y grows down).
    std::optional<KeyPress> move(int axis, int value);

private:
    int m_sign[2] = {0, 0};
};

} // namespace engine::frontend
