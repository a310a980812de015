/*
 * Translates controller input into the key presses the keyboard gives. Buttons go through a fixed
 * table, while the stick needs memory: `StickArrows` keeps a sign per axis, so one push yields one
 * press.
 */
#include "engine/frontend/controller_keys.h"

#include <SDL.h>
#include <cstdlib>

namespace engine::frontend {

std::optional<KeyPress> controllerButtonKey(int button) {
    struct Binding {
        SDL_GameControllerButton button;
        KeyPress key;
    };
    static constexpr Binding table[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, {PlayKey::left}},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, {PlayKey::right}},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, {PlayKey::up}},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, {PlayKey::down}},
        {SDL_CONTROLLER_BUTTON_A, {PlayKey::select}},
        {SDL_CONTROLLER_BUTTON_B, {PlayKey::back}},
        {SDL_CONTROLLER_BUTTON_X, {PlayKey::shortcut, 'p'}},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, {PlayKey::previousButton}},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, {PlayKey::nextButton}},
    };
    for (const Binding& binding : table) {
        if (binding.button == button) {
            return binding.key;
        }
    }
    return std::nullopt;
}

std::optional<KeyPress> StickArrows::move(int axis, int value) {
    if (axis != SDL_CONTROLLER_AXIS_LEFTX && axis != SDL_CONTROLLER_AXIS_LEFTY) {
        return std::nullopt;
    }
    int& sign = m_sign[axis == SDL_CONTROLLER_AXIS_LEFTX ? 0 : 1];
    // Two thresholds keep a trembling stick from repeating. A push to 21000 gives a press, 15000
    // and back to 21000 gives nothing, and only a reading below 12000 arms the axis again.
    if (std::abs(value) < rested) {
        sign = 0;
        return std::nullopt;
    }
    // A swing straight to the other side without a reading near the middle gives no press either.
    if (sign != 0 || std::abs(value) < pushed) {
        return std::nullopt;
    }
    sign = value < 0 ? -1 : 1;
    if (axis == SDL_CONTROLLER_AXIS_LEFTX) {
        return KeyPress{sign < 0 ? PlayKey::left : PlayKey::right};
    }
    return KeyPress{sign < 0 ? PlayKey::up : PlayKey::down};
}

} // namespace engine::frontend
