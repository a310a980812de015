#pragma once

#include "engine/core/world.h"
#include "engine/frontend/ui_layout.h"

#include <functional>
#include <vector>

namespace engine::frontend {

/// Routes one pointer (the mouse, the first finger, a script's press) between the UI and the world
/// as a player's press goes: a press on a UI element that catches the pointer never reaches the
/// world; a button clicks when the pointer is released over the element it was pressed on; a press
/// on a text input focuses it; a press on a slider sets it and dragging moves it until the release;
/// a press inside a scroll view that then moves more than `dragThreshold` pixels up or down scrolls
/// it instead (and clicks nothing); any other press, move and release reaches the world's pointer. The
/// front end and the script harness both drive input through it. Points are viewport pixels.
class PointerRouter {
public:
    /// `layout` gives the UI as it is drawn now (`layoutUi`), asked at each event.
    using Layout = std::function<std::vector<UiNode>()>;
    PointerRouter(World& world, Layout layout);

    void press(Vec2 point);
    void release(Vec2 point);
    void move(Vec2 point);
    /// The mouse wheel turned by `steps` notches (positive: away from the player, so the content
    /// moves down) over `point`: the scroll view there scrolls `wheelStep` canvas units a notch.
    void wheel(Vec2 point, float steps);

    static constexpr float dragThreshold = 10;
    static constexpr float wheelStep = 60;
    /// Before each batch of events: sends a release that waited for the world to see its press.
    void beginEvents();
    /// After each frame: the world has seen the press (a release in the same batch must not hide it).
    void frameRan() { m_worldPressUnseen = false; }

    /// Drops the text input focus (Return, Escape).
    void clearFocus() { focus(nullptr); }
    /// The focused text input while its object is active, or nullptr.
    TextInput* focusedInput() const;

    /// The element the pressed pointer went to, and the one under the pointer; empty when none.
    ObjectHandle pressed() const { return m_pressed; }
    ObjectHandle hovered() const { return m_hovered; }

private:
    GameObject* handlerAt(Vec2 point) const;
    void focus(GameObject* inputObject);
    /// Sets the pressed slider (if the press went to one) from the pointer's horizontal place on it.
    void slide(const std::vector<UiNode>& nodes, Vec2 point);
    /// Scrolls the scroll view the press started in, once the pointer has moved far enough.
    void dragScroll(Vec2 point);

    struct ScrollDrag {
        ObjectHandle view;
        Vec2 start;
        float startOffset = 0;
        float range = 0;
        float pixelsPerUnit = 1;
        bool dragging = false;
    };

    World& m_world;
    Layout m_layout;
    ObjectHandle m_pressed;
    ObjectHandle m_hovered;
    ObjectHandle m_focusedInput;
    ScrollDrag m_scroll;
    bool m_worldHeld = false;
    bool m_worldPressUnseen = false;
    bool m_releasePending = false;
    Vec2 m_lastPoint;
};

} // namespace engine::frontend
