/*
 * Resolves one back press in a fixed order: text focus first, then the last drawn usable cancel
 * button, then the world's named operations. Only one of these steps acts per press.
 */
#include "engine/frontend/back_key.h"

#include "base/log.h"

#include <algorithm>

namespace engine::frontend {
namespace {

void runBackControls(World& world) {
    const auto* back = world.findService<BackControls>();
    if (back == nullptr) {
        return;
    }
    for (const std::string& control : back->controls) {
        const auto dot = control.find('.');
        if (dot == std::string::npos) {
            continue;
        }
        // An entry splits at its first dot: "Menu.close" runs `close` on a `Menu` component. A
        // type not found is passed over silently, and the first operation that runs ends the
        // search.
        if (Component* c = world.findComponentByTypeName(control.substr(0, dot))) {
            if (c->invokeOperation(control.substr(dot + 1))) {
                return;
            }
            base::Log::write("back: '" + control + "' names no operation", base::Severity::warning);
        }
    }
}

} // namespace

void pressBack(World& world, PointerRouter& pointer, const std::vector<UiNode>& drawn) {
    if (pointer.focusedInput() != nullptr) {
        pointer.clearFocus();
        return;
    }
    // Searched from the end, since later nodes are drawn on top.
    const auto topWayOut = std::find_if(drawn.rbegin(), drawn.rend(), [](const UiNode& node) {
        return node.button != nullptr && node.button->cancels && node.button->interactable;
    });
    if (topWayOut == drawn.rend()) {
        runBackControls(world);
        return;
    }
    // Where a player's press would land on it, it must be the button that takes the press.
    const UiNode* target = pointerTarget(drawn, topWayOut->rect.centre());
    if (target != nullptr && pressHandler(*target) == topWayOut->object) {
        topWayOut->button->click();
    }
}

} // namespace engine::frontend
