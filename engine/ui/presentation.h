#pragma once

#include "base/texture.h"
#include "engine/core/component.h"
#include "engine/core/math.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

// Presentation models: state the game sets and the front end draws or plays. Headless runs keep the
// state so tests can read it. None of these draw or play anything themselves.
namespace engine {

/// A picture: either a named piece of art the front end makes (`id`), or a rectangle of a texture
/// made at run time (an account picture), with its pivot in 0..1 of the rectangle.
struct Sprite {
    std::string id;
    std::shared_ptr<const base::Texture> texture;
    int rectX = 0;
    int rectY = 0;
    int rectWidth = 0;
    int rectHeight = 0;
    Vec2 pivot{0.5f, 0.5f};

    bool empty() const { return id.empty() && !texture; }
    friend bool operator==(const Sprite& a, const Sprite& b) {
        return a.id == b.id && a.texture == b.texture && a.rectX == b.rectX && a.rectY == b.rectY &&
               a.rectWidth == b.rectWidth && a.rectHeight == b.rectHeight && a.pivot == b.pivot;
    }
    static Sprite named(std::string id) {
        Sprite s;
        s.id = std::move(id);
        return s;
    }
    /// A sprite over a rectangle of a texture.
    static Sprite fromTexture(std::shared_ptr<const base::Texture> texture, int x, int y, int width,
                              int height, Vec2 pivot);
    /// A name the dump can show: the id, or "texture WxH".
    std::string describe() const;
};

/// The sorting layers of a world from back to front, named by the game, which provides them as a
/// service (`World::provide`) for as long as the world lives. A layer not in the list sorts as
/// `defaultLayer`; in a world without the service every sprite sorts on one layer.
class SortingLayers {
public:
    static constexpr const char* defaultLayer = "Default";

    explicit SortingLayers(std::vector<std::string> backToFront) : m_backToFront(std::move(backToFront)) {}
    /// The layer's place from the back (0 when neither it nor `defaultLayer` is in the list).
    int rank(std::string_view layer) const;

private:
    std::vector<std::string> m_backToFront;
};
/// What the back key (Escape, Android's back) runs when no panel is open to close: the first of
/// these scene controls ("Type.Operation") whose component is in the scene, such as the one that
/// opens a quit dialog or leads back. The game provides it as a service for as long as the world lives.
struct BackControls {
    std::vector<std::string> controls;
};

/// Where the keyboard's cursor can stand in the world (a board's cells): the game adds a subclass to
/// the object these points belong to, and while that object is active the arrow keys walk the
/// cursor over them and Enter presses the pointer there (engine/frontend/key_cursor.h).
class CursorStops : public Component {
public:
    struct Stop {
        Vec2 point; ///< world point where the pointer presses
        /// A press here picks something up, dropped by the next Enter; else a press is a tap.
        bool picksUp = false;
    };
    /// The stops as they are now, the first where the cursor starts.
    virtual std::vector<Stop> stops() const = 0;
    /// The ring drawn around a stop, in world units, its centre this far from the stop's point.
    Vec2 cursorSize{2, 2};
    Vec2 cursorOffset;
};

/// A layer's place in `world`'s sorting layers; 0 for every layer when the world has none.
int sortingLayerRank(const World& world, std::string_view layer);

class SpriteRenderer;
/// A sprite's place in drawing order, back to front: sorting layer, then order, then the later made
/// sprite over the earlier one. Pointer picking follows the same order.
std::tuple<int, int, std::uint64_t> drawingOrder(const SpriteRenderer& sprite);

/// A sprite in the world at its object's position; drawn by sorting layer, then order.
class SpriteRenderer : public Component {
public:
    std::string_view typeName() const override { return "SpriteRenderer"; }
    Sprite sprite;
    std::string sortingLayer = SortingLayers::defaultLayer;
    int sortingOrder = 0;
    Color color;
    /// World size the sprite is drawn at; {0, 0} lets the front end use the art's own size.
    Vec2 size;
};

/// Where a UI element sits: its centre at `anchor` (0..1 of the parent's rectangle, or of the canvas)
/// plus `offset`, with `size`, in canvas units (the canvas is 540 × 960 units, scaled to the window).
class RectTransform : public Component {
public:
    std::string_view typeName() const override { return "RectTransform"; }
    Vec2 anchor{0.5f, 0.5f};
    Vec2 offset;
    Vec2 size{100, 40};
    /// When set, the element fills the parent's rectangle (anchor and size are ignored).
    bool stretch = false;
};

/// The root of a UI tree, drawn over the world in `sortingOrder`.
class Canvas : public Component {
public:
    std::string_view typeName() const override { return "Canvas"; }
    static constexpr float referenceWidth = 540;
    static constexpr float referenceHeight = 960;
    int sortingOrder = 0;
};

class Image : public Component {
public:
    std::string_view typeName() const override { return "Image"; }
    Sprite sprite;
    Color color;
    /// Whether a press on the image blocks the world underneath (panels do; decorations do not).
    bool blocksPointer = true;
};

class Text : public Component {
public:
    std::string_view typeName() const override { return "Text"; }
    enum class Align { Left, Centre, Right };
    std::string text;
    float fontSize = 28;
    Color color{0.2f, 0.12f, 0.05f, 1};
    Align align = Align::Centre;
    bool bold = false;
    /// Drawn on one line at its size, cut with an ellipsis where it is wider than its box (a
    /// player's name), instead of shrunk and wrapped.
    bool oneLine = false;
    /// A whole number shown counting to each new value over a moment (a coin count); the front end
    /// alone animates it, `text` always holds the value itself.
    bool easesNumber = false;
};

/// A clickable control. `click` runs the listeners in the order they were added.
class Button : public Component {
public:
    std::string_view typeName() const override { return "Button"; }
    bool interactable = true;
    /// The way out of the panel it is on (Cancel, Close, OK): the back key clicks the topmost one
    /// drawn, so it closes the top open panel.
    bool cancels = false;
    /// The letter key ('a' to 'z') that presses it as a click would while it is drawn within reach
    /// (engine/frontend/key_cursor.h); 0 for none.
    char shortcut = 0;
    void addListener(std::function<void()> listener) { m_listeners.push_back(std::move(listener)); }
    void removeAllListeners() { m_listeners.clear(); }
    /// Runs the listeners when interactable (what a press and release on the button does).
    void click();
    std::size_t listenerCount() const { return m_listeners.size(); }

private:
    std::vector<std::function<void()>> m_listeners;
};

/// A text field the player types into.
class TextInput : public Component {
public:
    std::string_view typeName() const override { return "TextInput"; }
    std::string text;
    std::string placeholder;
    bool interactable = true;
    std::size_t characterLimit = 0; ///< in UTF-8 characters; 0: no limit
    bool focused = false;
    /// What an input method is composing, shown after the text until it is committed (then it
    /// arrives as typed text); not part of `text`.
    std::string composition;
    /// Replaces the text as typing would (honouring the limit) and tells the listeners.
    void setTextFromUser(std::string value);
    void addChangeListener(std::function<void(const std::string&)> listener) {
        m_changeListeners.push_back(std::move(listener));
    }

private:
    std::vector<std::function<void(const std::string&)>> m_changeListeners;
};

/// Stacks its object's active children from the top of its rectangle down, each at the height of
/// its RectTransform and centred across, `spacing` apart (a list's entries).
class VerticalLayout : public Component {
public:
    std::string_view typeName() const override { return "VerticalLayout"; }
    float spacing = 0;
    float padding = 0; ///< above the first child
};

/// A window onto its children: they are shown moved up by `offset` canvas units and cut to its
/// rectangle. The player scrolls it with the mouse wheel or by dragging across it; the front end
/// knows how far the content reaches and passes that as the largest offset.
class ScrollView : public Component {
public:
    std::string_view typeName() const override { return "ScrollView"; }
    float offset = 0;
    /// Sets the offset as a scroll would, kept within 0..maxOffset.
    void scrollFromUser(float newOffset, float maxOffset);
};

/// A horizontal slider the player drags: a press on it or a drag across it sets `value` (0 at the
/// left end, 1 at the right) and tells the listeners.
class Slider : public Component {
public:
    std::string_view typeName() const override { return "Slider"; }
    float value = 0;
    bool interactable = true;
    /// The knob's picture; without one the front end draws a plain knob.
    Sprite knob;
    /// Sets the value as a drag would (clamped to 0..1) and tells the listeners when it changed.
    void setValueFromUser(float newValue);
    void addChangeListener(std::function<void(float)> listener) {
        m_changeListeners.push_back(std::move(listener));
    }

private:
    std::vector<std::function<void(float)>> m_changeListeners;
};

/// A state machine's visible state: the state playing, bool parameters, and whether it is stopped.
/// The front end draws panel and sprite animations from these; the game only sets them.
class Animator : public Component {
public:
    std::string_view typeName() const override { return "Animator"; }
    /// Plays a state from its start.
    void play(std::string state);
    void setBool(const std::string& name, bool value) { m_bools[name] = value; }
    bool getBool(const std::string& name) const;
    /// Stops playback; the last pose stays.
    void stop() { m_playing = false; }
    const std::string& state() const { return m_state; }
    bool playing() const { return m_playing; }
    /// Game time at which the current state started, for the front end's animation clock.
    double stateStartTime() const { return m_stateStartTime; }
    const std::map<std::string, bool>& bools() const { return m_bools; }

private:
    std::string m_state;
    bool m_playing = true;
    double m_stateStartTime = 0;
    std::map<std::string, bool> m_bools;
};

/// A particle effect at its object's position.
class ParticleEffect : public Component {
public:
    std::string_view typeName() const override { return "ParticleEffect"; }
    std::string effect = "ripple";
    void play();
    void stop() { m_playing = false; }
    bool playing() const { return m_playing; }
    double startTime() const { return m_startTime; }

private:
    bool m_playing = false;
    double m_startTime = 0;
};

/// A sound source. `play` starts the clip from its beginning, also when it already plays.
class AudioSource : public Component {
public:
    std::string_view typeName() const override { return "AudioSource"; }
    std::string clip;
    bool loop = false;
    float volume = 1;
    /// Music follows the player's music volume; every other source is a sound effect.
    bool music = false;
    void play();
    void stop() { m_playing = false; }
    /// Playing as far as the game knows; the front end clears it when a non-looping clip ends.
    bool playing() const { return m_playing; }
    void markFinished() { m_playing = false; }
    /// Counts plays, so the front end can tell a restart from a source that keeps playing.
    std::uint64_t playCount() const { return m_playCount; }

private:
    bool m_playing = false;
    std::uint64_t m_playCount = 0;
};

/// The player's mix over every audio source: everything muted, the sound effects switched off, the
/// music's volume (0..1). The front end provides it as a world service and plays by it, so the game
/// and the keyboard change the same mix; a world without a front end has none.
struct SoundMix {
    bool muted = false;
    bool effects = true;
    float musicVolume = 1;

    /// The volume (0..1) `source` plays at under this mix.
    float volumeOf(const AudioSource& source) const;
    friend bool operator==(const SoundMix&, const SoundMix&) = default;
};

/// A short text that rises from a world point and fades (a reward's "+3").
struct RisingText {
    std::string text;
    Vec2 worldPoint;
};

/// Feedback the front end alone draws over the world for `seconds` and then forgets: nothing in the
/// scene changes and no game time is spent on it. The front end provides it as a world service and
/// takes what was raised once per drawn frame; a world without a front end has none.
class RisingTexts {
public:
    static constexpr double seconds = 0.45;
    void raise(RisingText text) { m_raised.push_back(std::move(text)); }
    /// The texts raised since the last call.
    std::vector<RisingText> take() { return std::exchange(m_raised, {}); }

private:
    std::vector<RisingText> m_raised;
};

} // namespace engine
