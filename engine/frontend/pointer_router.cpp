/*
 * Sends each press either to the UI or to the world and keeps it there until its release. A press
 * on the UI is held in m_pressed or moves the focus; otherwise m_worldHeld marks it as the
 * world's. A scroll view under the press is remembered apart, so a later drag can take the press
 * away from a button. Elements are held between events as handles and looked up again on use.
 * beginEvents belongs before a batch of events and frameRan after a frame, since together they
 * keep a quick tap visible to the world.
 */
#include "engine/frontend/pointer_router.h"

#include "engine/core/game_object.h"

#include <algorithm>
#include <cmath>

namespace engine::frontend {

PointerRouter::PointerRouter(World& world, Layout layout) : m_world(world), m_layout(std::move(layout)) {}

void PointerRouter::press(Vec2 point) {
    m_lastPoint = point;
    const std::vector<UiNode> nodes = m_layout();
    m_scroll = {};
    // Offset and range are taken once, at the press; dragScroll measures from this start and not
    // from the last move.
    if (const UiNode* view = scrollViewAt(nodes, point)) {
        m_scroll = {view->object->handle(), point, view->scroll->offset, view->scrollRange,
                    view->pixelsPerUnit,    false};
    }
    if (const UiNode* target = pointerTarget(nodes, point)) {
        // The UI caught the press: the world never sees it.
        GameObject* handler = pressHandler(*target);
        // An input that also carries a Button is treated as a button and takes no focus.
        if (handler != nullptr && handler->getComponent<TextInput>() != nullptr &&
            handler->getComponent<Button>() == nullptr) {
            focus(handler);
        } else {
            focus(nullptr);
            m_pressed = handler != nullptr ? handler->handle() : ObjectHandle{};
            slide(nodes, point);
        }
        return;
    }
    focus(nullptr);
    m_worldHeld = true;
    m_worldPressUnseen = true;
    m_world.setPointer(point, true);
}

void PointerRouter::release(Vec2 point) {
    m_lastPoint = point;
    m_scroll = {};
    if (GameObject* pressed = m_pressed.get()) {
        // Cleared before the click, so code the click runs already finds no pressed element.
        m_pressed = {};
        if (handlerAt(point) == pressed) {
            if (auto* button = pressed->getComponent<Button>()) {
                button->click();
            }
        }
    }
    if (m_worldHeld) {
        m_worldHeld = false;
        // Press and release came before a frame ran: the release waits for beginEvents, or the
        // world would find the pointer already up.
        if (m_worldPressUnseen) {
            m_releasePending = true;
        } else {
            m_world.setPointer(point, false);
        }
    }
}

void PointerRouter::move(Vec2 point) {
    m_lastPoint = point;
    dragScroll(point);
    if (m_pressed.alive()) {
        slide(m_layout(), point);
    }
    GameObject* handler = handlerAt(point);
    m_hovered = handler != nullptr ? handler->handle() : ObjectHandle{};
    // m_worldHeld is already false while a release waits, so passing this move on would end the
    // press early.
    if (!m_releasePending) {
        m_world.setPointer(point, m_worldHeld);
    }
}

void PointerRouter::wheel(Vec2 point, float steps) {
    const std::vector<UiNode> nodes = m_layout();
    if (const UiNode* view = scrollViewAt(nodes, point)) {
        view->scroll->scrollFromUser(view->scroll->offset - steps * wheelStep, view->scrollRange);
    }
}

void PointerRouter::dragScroll(Vec2 point) {
    GameObject* viewObject = m_scroll.view.get();
    auto* view = viewObject != nullptr ? viewObject->getComponent<ScrollView>() : nullptr;
    if (view == nullptr) {
        return;
    }
    const float moved = point.y - m_scroll.start.y;
    if (!m_scroll.dragging) {
        if (std::abs(moved) < dragThreshold) {
            return;
        }
        // A drag, not a press: the button it started on is not clicked.
        m_scroll.dragging = true;
        m_pressed = {};
    }
    // Dragging down lowers the offset: 20 pixels at 2 pixels per unit from offset 50 gives 40. The
    // floor avoids dividing by zero.
    view->scrollFromUser(m_scroll.startOffset - moved / std::max(0.01f, m_scroll.pixelsPerUnit),
                         m_scroll.range);
}

void PointerRouter::beginEvents() {
    if (m_releasePending) {
        m_releasePending = false;
        m_world.setPointer(m_lastPoint, false);
    }
}

TextInput* PointerRouter::focusedInput() const {
    GameObject* o = m_focusedInput.get();
    if (o == nullptr || !o->activeInHierarchy()) {
        return nullptr;
    }
    auto* input = o->getComponent<TextInput>();
    return input != nullptr && input->focused ? input : nullptr;
}

GameObject* PointerRouter::handlerAt(Vec2 point) const {
    const std::vector<UiNode> nodes = m_layout();
    const UiNode* target = pointerTarget(nodes, point);
    return target != nullptr ? pressHandler(*target) : nullptr;
}

void PointerRouter::slide(const std::vector<UiNode>& nodes, Vec2 point) {
    GameObject* pressed = m_pressed.get();
    Slider* slider = pressed != nullptr ? pressed->getComponent<Slider>() : nullptr;
    if (slider == nullptr) {
        return;
    }
    for (const UiNode& node : nodes) {
        if (node.object == pressed && node.rect.w > 0) {
            // The fraction along the width: x 150 on a slider from 100 to 300 gives 0.25. A
            // pointer dragged past an end gives a value below 0 or above 1.
            slider->setValueFromUser((point.x - node.rect.x) / node.rect.w);
            return;
        }
    }
}

void PointerRouter::focus(GameObject* inputObject) {
    if (GameObject* old = m_focusedInput.get(); old != nullptr && old != inputObject) {
        if (auto* input = old->getComponent<TextInput>()) {
            input->focused = false;
            // An input method's unfinished text goes with the focus.
            input->composition.clear();
        }
    }
    m_focusedInput = inputObject != nullptr ? inputObject->handle() : ObjectHandle{};
    if (inputObject != nullptr) {
        // Needs an object with a TextInput; press checks for one before it passes the object in.
        inputObject->getComponent<TextInput>()->focused = true;
    }
}

} // namespace engine::frontend
