/*
 * Turns keys into cursor, carry and focus state and into presses on the pointer router. Board
 * actions queue pointer events as world points, and `sendDue` hands them on as the world's frame
 * and step counts advance; clicks on a focused node or by shortcut go straight to the router, past
 * that queue. Tab, the focus ring's node and the press of the focus share the list built by
 * `focusable` from the UI as drawn, so they agree on what is in reach. Between calls the focus is
 * kept as an object handle, because the node pointers last no longer than `drawn`.
 */
#include "engine/frontend/key_cursor.h"

#include "engine/core/camera.h"
#include "engine/core/game_object.h"
#include "engine/frontend/back_key.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::frontend {
namespace {

/// Two stops closer than this are one place.
constexpr float samePlace = 0.01f;

// The axes are compared separately, so the tolerance is a square: (1, 1) and (1.005, 1.005) are
// one place, (1, 1) and (1.02, 1) are two.
bool samePoint(Vec2 a, Vec2 b) {
    return std::abs(a.x - b.x) < samePlace && std::abs(a.y - b.y) < samePlace;
}

// Without a main camera the point passes through unchanged, so a queued event still goes out and
// the queue keeps draining.
Vec2 toViewport(const World& world, Vec2 point) {
    const Camera* camera = world.mainCamera();
    return camera != nullptr ? camera->worldToScreen(point) : point;
}

// An object counts as within itself. A null `object` or a null `ancestor` gives false.
bool isWithin(const GameObject* object, const GameObject* ancestor) {
    for (; object != nullptr; object = object->parent()) {
        if (object == ancestor) {
            return true;
        }
    }
    return false;
}

/// A player's press at the middle of what is visible of `node` lands on it.
bool inReach(const std::vector<UiNode>& drawn, const UiNode& node) {
    // The node found there need not be `node` itself: what counts is which object handles its
    // press, so a label on top of a button still counts as the button when its press goes there.
    const UiNode* target = pointerTarget(drawn, visibleRect(node).centre());
    return target != nullptr && pressHandler(*target) == node.object;
}

bool takesFocus(const UiNode& node) {
    return (node.button != nullptr && node.button->interactable) ||
           (node.input != nullptr && node.input->interactable);
}

/// `nodes` in reading order: rows from the top (a node whose middle lies within half the height of a
/// row's first node joins that row), each row from the left.
void sortForReading(std::vector<const UiNode*>& nodes) {
    const auto middle = [](const UiNode* n) { return n->rect.centre(); };
    // Ordering by height first makes a row a run of neighbours in the vector, which the loop below
    // can then sort on its own.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [&](const UiNode* a, const UiNode* b) { return middle(a).y < middle(b).y; });
    for (auto row = nodes.begin(); row != nodes.end();) {
        // A first node with its middle at 100 and a height of 40 gives a limit of 120: a middle at
        // 115 joins the row, one at 125 starts the next. The limit stays with the first node, so a
        // staircase of nodes does not chain into one long row.
        const float limit = middle(*row).y + (*row)->rect.h / 2;
        const auto end = std::find_if(row, nodes.end(), [&](const UiNode* n) { return middle(n).y > limit; });
        std::stable_sort(row, end,
                         [&](const UiNode* a, const UiNode* b) { return middle(a).x < middle(b).x; });
        row = end;
    }
}

/// What Tab walks, in reading order: the buttons and inputs in reach on the panel of the topmost
/// way-out button in reach, or every one in reach when there is none.
std::vector<const UiNode*> focusable(const std::vector<UiNode>& drawn) {
    const GameObject* panel = nullptr;
    // Later nodes are drawn on top, so the walk from the back meets the topmost way-out button
    // first.
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
        if (it->button != nullptr && it->button->cancels && it->button->interactable && inReach(drawn, *it)) {
            // A way-out button without a parent leaves `panel` null, which means no restriction.
            panel = it->object->parent();
            break;
        }
    }
    std::vector<const UiNode*> out;
    for (const UiNode& node : drawn) {
        if (takesFocus(node) && (panel == nullptr || isWithin(node.object, panel)) && inReach(drawn, node)) {
            // Points into `drawn`, so the result must not outlive or survive a change of the
            // caller's vector.
            out.push_back(&node);
        }
    }
    sortForReading(out);
    return out;
}

/// Scrolls the scroll view around `node` to put it in the middle (as far as the view scrolls), so the
/// entries next to it come into view and into reach: Tab walks on through the whole list.
void scrollToMiddle(const std::vector<UiNode>& drawn, const UiNode& node) {
    if (!node.clip) {
        return;
    }
    for (const GameObject* up = node.object->parent(); up != nullptr; up = up->parent()) {
        // Going up from the node finds the innermost view first. It is looked up among the drawn
        // nodes because its rectangle, scale and scroll range are stored there.
        const auto view = std::find_if(drawn.begin(), drawn.end(), [&](const UiNode& n) {
            return n.object == up && n.scroll != nullptr;
        });
        if (view == drawn.end()) {
            continue;
        }
        // An entry with its middle at 500 in a view with its middle at 300 is 200 pixels too low;
        // at 2 pixels per unit the offset grows by 100.
        const float pixels = node.rect.centre().y - view->rect.centre().y;
        // The floor keeps the division below from dividing by zero.
        const float perUnit = std::max(0.01f, view->pixelsPerUnit);
        view->scroll->scrollFromUser(view->scroll->offset + pixels / perUnit, view->scrollRange);
        return;
    }
}

// World directions, with y pointing up. Any key other than left, right and up counts as down, so
// callers must pass an arrow.
Vec2 directionOf(PlayKey key) {
    switch (key) {
    case PlayKey::left:
        return {-1, 0};
    case PlayKey::right:
        return {1, 0};
    case PlayKey::up:
        return {0, 1};
    default:
        return {0, -1};
    }
}

} // namespace

const CursorStops* activeCursorStops(const World& world) {
    const auto* stops = world.findObjectOfType<CursorStops>();
    return stops != nullptr && stops->enabled() ? stops : nullptr;
}

// The flag can stay set while a panel hides the stops; asking for both lets the cursor reappear
// with them.
bool KeyCursor::cursorShown(const World& world) const {
    return m_cursorShown && activeCursorStops(world) != nullptr;
}

std::optional<KeyPress> keyNamed(std::string_view name) {
    struct Named {
        std::string_view name;
        PlayKey key;
    };
    static constexpr Named table[] = {
        {"left", PlayKey::left},      {"right", PlayKey::right},
        {"up", PlayKey::up},          {"down", PlayKey::down},
        {"enter", PlayKey::select},   {"space", PlayKey::select},
        {"tab", PlayKey::nextButton}, {"shift+tab", PlayKey::previousButton},
        {"escape", PlayKey::back},
    };
    for (const Named& entry : table) {
        if (entry.name == name) {
            return KeyPress{entry.key};
        }
    }
    // Matching is exact, so "A" or "Enter" gives nullopt.
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
        return KeyPress{PlayKey::shortcut, name[0]};
    }
    return std::nullopt;
}

void KeyCursor::press(World& world, PointerRouter& pointer, const std::vector<UiNode>& drawn, KeyPress key) {
    const CursorStops* stops = activeCursorStops(world);
    switch (key.key) {
    case PlayKey::left:
    case PlayKey::right:
    case PlayKey::up:
    case PlayKey::down:
        if (stops != nullptr) {
            moveCursor(*stops, directionOf(key.key));
        } else if (!m_carrying) {
            walkFocus(drawn, key.key == PlayKey::right || key.key == PlayKey::down);
        }
        break;
    case PlayKey::select:
        // Letting go comes first and needs no stops, so a carried object can be put down even when
        // the stops have become inactive.
        if (m_carrying) {
            m_events.push_back({Event::release, m_cursor});
            m_carrying = false;
        } else if (!pressFocused(pointer, drawn) && stops != nullptr) {
            useCursor(*stops);
        }
        break;
    case PlayKey::back:
        if (m_carrying) {
            // Put back where it came from: dropped on its own place, it stays there.
            m_cursor = m_pickedAt;
            // The move must come before the release: `sendDue` holds the release until a fixed
            // step has seen the pointer back at its start.
            m_events.push_back({Event::move, m_cursor});
            m_events.push_back({Event::release, m_cursor});
            m_carrying = false;
        } else {
            pressBack(world, pointer, drawn);
        }
        break;
    case PlayKey::nextButton:
    case PlayKey::previousButton:
        if (!m_carrying) {
            walkFocus(drawn, key.key == PlayKey::nextButton);
        }
        break;
    case PlayKey::shortcut:
        if (!m_carrying) {
            pressShortcut(pointer, drawn, key.letter);
        }
        break;
    }
    // The first queued event can go out at once; the rest wait for later calls.
    sendDue(world, pointer);
}

void KeyCursor::hide() {
    m_cursorShown = m_carrying;
    m_focused = {};
}

void KeyCursor::showCursor(const CursorStops& stops) {
    const std::vector<CursorStops::Stop> all = stops.stops();
    m_ringSize = stops.cursorSize;
    m_ringOffset = stops.cursorOffset;
    // The focus goes here and `walkFocus` hides the cursor, so the two are not shown together.
    m_focused = {};
    if (all.empty()) {
        return;
    }
    const bool onStop = std::any_of(all.begin(), all.end(),
                                    [&](const CursorStops::Stop& s) { return samePoint(s.point, m_cursor); });
    if (!m_cursorShown && !onStop) {
        m_cursor = all.front().point;
    }
    m_cursorShown = true;
}

void KeyCursor::moveCursor(const CursorStops& stops, Vec2 direction) {
    if (!m_cursorShown) {
        // The first key shows where the cursor is; the next one moves it.
        showCursor(stops);
        return;
    }
    // Takes over the ring's size and offset again, as the active stops may have changed since the
    // last key.
    showCursor(stops);
    // The nearest stop ahead, a step aside costing twice a step ahead: on a grid, the next cell in line.
    const CursorStops::Stop* best = nullptr;
    float bestCost = std::numeric_limits<float>::max();
    const std::vector<CursorStops::Stop> all = stops.stops();
    for (const CursorStops::Stop& stop : all) {
        const Vec2 d = stop.point - m_cursor;
        const float ahead = d.x * direction.x + d.y * direction.y;
        // Leaves out stops behind or level with the cursor, and the stop it stands on.
        if (ahead < samePlace) {
            continue;
        }
        // With the cursor at (0, 0) moving right, a stop at (2, 0) costs 2 and one at (1, 1) costs
        // 1 + 2 = 3, so the farther stop in line wins. On a tie the earlier stop in the list
        // stays.
        const float aside = std::abs(d.x * direction.y - d.y * direction.x);
        if (const float cost = ahead + 2 * aside; cost < bestCost) {
            bestCost = cost;
            best = &stop;
        }
    }
    // With nothing ahead the cursor stays put; it does not wrap round.
    if (best == nullptr) {
        return;
    }
    m_cursor = best->point;
    if (m_carrying) {
        m_events.push_back({Event::move, m_cursor});
    }
}

void KeyCursor::useCursor(const CursorStops& stops) {
    if (!m_cursorShown) {
        showCursor(stops);
        return;
    }
    showCursor(stops);
    const std::vector<CursorStops::Stop> all = stops.stops();
    const auto here = std::find_if(all.begin(), all.end(),
                                   [&](const CursorStops::Stop& s) { return samePoint(s.point, m_cursor); });
    if (here == all.end()) {
        return;
    }
    m_events.push_back({Event::press, m_cursor});
    if (here->picksUp) {
        m_carrying = true;
        m_pickedAt = m_cursor;
    } else {
        m_events.push_back({Event::release, m_cursor});
    }
}

void KeyCursor::sendDue(World& world, PointerRouter& pointer) {
    // At most one event leaves in a call: the next pass meets the counts just stored and returns
    // if more are waiting.
    while (!m_events.empty()) {
        if (m_inFlight) {
            // A move sent at frame 10 and step 20 lets the next event out from frame 11 and step
            // 21 on. A frame that runs no fixed step is not enough after a move.
            const bool seen =
                world.frameCount() > m_sentFrame && (!m_sentMove || world.fixedStepCount() > m_sentStep);
            if (!seen) {
                return;
            }
            m_inFlight = false;
        }
        const Pending next = m_events.front();
        m_events.pop_front();
        // Converted when sent, not when queued, so the camera's position at that moment counts.
        const Vec2 at = toViewport(world, next.point);
        switch (next.event) {
        case Event::press:
            pointer.press(at);
            break;
        case Event::move:
            pointer.move(at);
            break;
        case Event::release:
            pointer.release(at);
            break;
        }
        m_inFlight = true;
        m_sentFrame = world.frameCount();
        m_sentStep = world.fixedStepCount();
        m_sentMove = next.event == Event::move;
    }
}

void KeyCursor::walkFocus(const std::vector<UiNode>& drawn, bool forward) {
    const std::vector<const UiNode*> nodes = focusable(drawn);
    if (nodes.empty()) {
        m_focused = {};
        return;
    }
    m_cursorShown = false;
    const auto at = std::find_if(nodes.begin(), nodes.end(),
                                 [&](const UiNode* node) { return node->object == m_focused.get(); });
    // With no focus in the list, forward starts at the first node and backward at the last.
    std::size_t next = forward ? 0 : nodes.size() - 1;
    if (at != nodes.end()) {
        const auto index = static_cast<std::size_t>(at - nodes.begin());
        // Among 4 nodes, forward from 3 gives 0 and backward from 0 gives (0 + 4 - 1) % 4 = 3.
        // Adding the size first keeps the unsigned index from dropping below zero.
        next = forward ? (index + 1) % nodes.size() : (index + nodes.size() - 1) % nodes.size();
    }
    m_focused = nodes[next]->object->handle();
    // `drawn` keeps the positions from before this scroll, so the next key needs a fresh layout.
    scrollToMiddle(drawn, *nodes[next]);
}

const UiNode* KeyCursor::focusedNode(const std::vector<UiNode>& drawn) const {
    const GameObject* focusedObject = m_focused.get();
    if (focusedObject == nullptr) {
        return nullptr;
    }
    for (const UiNode* node : focusable(drawn)) {
        if (node->object == focusedObject) {
            return node;
        }
    }
    return nullptr;
}

bool KeyCursor::pressFocused(PointerRouter& pointer, const std::vector<UiNode>& drawn) {
    if (m_focused.get() == nullptr) {
        return false;
    }
    if (const UiNode* node = focusedNode(drawn)) {
        // A click as the mouse's: press and release at its middle.
        const Vec2 at = visibleRect(*node).centre();
        pointer.press(at);
        pointer.release(at);
        return true;
    }
    // Out of reach now (its panel closed): the focus goes, and the key acts as if it had none.
    m_focused = {};
    return false;
}

void KeyCursor::pressShortcut(PointerRouter& pointer, const std::vector<UiNode>& drawn, char letter) {
    // From the top down: of two buttons in reach with the same letter, the one drawn later is
    // clicked.
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
        if (it->button != nullptr && it->button->shortcut == letter && it->button->interactable &&
            inReach(drawn, *it)) {
            const Vec2 at = visibleRect(*it).centre();
            pointer.press(at);
            pointer.release(at);
            return;
        }
    }
}

} // namespace engine::frontend
