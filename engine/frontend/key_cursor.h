#pragma once

#include "engine/core/world.h"
#include "engine/frontend/pointer_router.h"
#include "engine/frontend/ui_layout.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

namespace engine::frontend {

/// What a key of play without a mouse does; the keyboard and a game controller both press these.
enum class PlayKey { left, right, up, down, select, back, nextButton, previousButton, shortcut };

struct KeyPress {
    PlayKey key = PlayKey::select;
    char letter = 0; ///< for `shortcut`: 'a' to 'z'
    friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

/// The key a script names: left, right, up, down, enter, space, tab, shift+tab, escape, or a letter
/// a to z; nullopt for any other name.
std::optional<KeyPress> keyNamed(std::string_view name);

/// The `CursorStops` the keyboard's cursor walks now: the first on an active object, if enabled.
const CursorStops* activeCursorStops(const World& world);

/// Play without a mouse, through the same pointer as the mouse's. The arrow keys walk a cursor over
/// the stops of the active `CursorStops` (a board's cells); Enter or Space presses the pointer at the
/// cursor's stop: where the stop picks something up the pointer stays down, the cursor carries it
/// (the pointer moves with it) and the next Enter releases it there, as a drag and drop would; at any
/// other stop it is a tap. Escape while carrying takes it back to where it was picked up and drops
/// it there, as a drag back there would; otherwise Escape is the back key (back_key.h). Tab and Shift+Tab
/// walk the focus over the buttons and text inputs in reach (those a player's press at their middle would
/// reach) of the open panel (the one the topmost way-out button is on; all in reach when none is), in reading
/// order; a focused entry of a list is scrolled to its middle, which brings the next ones into reach. Enter
/// presses the focused one; with no stops active (a panel covers the board) the arrows walk the focus
/// too. A letter presses the button in reach whose `Button::shortcut` it is.
///
/// Pointer events go out one at a time, each once the world has seen the one before (a press a
/// frame, a move a fixed step, so the drag's contacts begin before the drop): `sendDue` before every
/// frame. The front end and the script harness both drive it. Main thread only.
class KeyCursor {
public:
    /// Acts on one key over the UI as `drawn` now.
    void press(World& world, PointerRouter& pointer, const std::vector<UiNode>& drawn, KeyPress key);
    /// Sends the pointer events that are due; before each frame, after the other input.
    void sendDue(World& world, PointerRouter& pointer);
    /// No pointer event waits to be sent.
    bool idle() const { return m_events.empty(); }
    /// The mouse took over: no cursor or focus ring is shown until the next key (a carried object
    /// stays carried).
    void hide();

    /// The cursor is shown and has stops to stand on (none while a panel hides the board).
    bool cursorShown(const World& world) const;
    /// The cursor's world point, and the ring drawn around it (its size and centre, world units).
    Vec2 cursor() const { return m_cursor; }
    Vec2 ringSize() const { return m_ringSize; }
    Vec2 ringCentre() const { return m_cursor + m_ringOffset; }
    /// The pointer is down at the cursor: what it picked up follows the cursor.
    bool carrying() const { return m_carrying; }
    /// The button or text input that has the focus; empty when none.
    ObjectHandle focused() const { return m_focused; }
    /// Its node in `drawn` while Tab could still reach it (drawn, in reach, on the open panel): the
    /// one to draw the focus ring on. Nullptr otherwise.
    const UiNode* focusedNode(const std::vector<UiNode>& drawn) const;

private:
    enum class Event { press, move, release };
    struct Pending {
        Event event;
        Vec2 point; ///< world point
    };

    void moveCursor(const CursorStops& stops, Vec2 direction);
    void useCursor(const CursorStops& stops);
    void walkFocus(const std::vector<UiNode>& drawn, bool forward);
    /// Presses what has the focus, when it is still in reach; false when nothing is focused.
    bool pressFocused(PointerRouter& pointer, const std::vector<UiNode>& drawn);
    void pressShortcut(PointerRouter& pointer, const std::vector<UiNode>& drawn, char letter);
    /// Shows the cursor, on its place when that is still a stop, else on the first stop.
    void showCursor(const CursorStops& stops);

    bool m_cursorShown = false;
    Vec2 m_cursor;
    Vec2 m_ringSize{2, 2};
    Vec2 m_ringOffset;
    bool m_carrying = false;
    Vec2 m_pickedAt;
    ObjectHandle m_focused;
    std::deque<Pending> m_events;
    /// The last event sent: the frame and fixed step it was sent after, and whether it was a move.
    bool m_inFlight = false;
    std::uint64_t m_sentFrame = 0;
    std::uint64_t m_sentStep = 0;
    bool m_sentMove = false;
};

} // namespace engine::frontend
