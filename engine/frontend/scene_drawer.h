#pragma once

#include "engine/core/world.h"
#include "engine/frontend/animation_pose.h"
#include "engine/frontend/feedback.h"
#include "engine/frontend/key_cursor.h"
#include "engine/frontend/text_cache.h"
#include "engine/frontend/texture_cache.h"
#include "engine/frontend/ui_layout.h"

#include <SDL.h>
#include <vector>

namespace engine::frontend {

/// What the input side tells the drawing about buttons and the focused text field.
struct InteractionState {
    ObjectHandle hovered;
    ObjectHandle pressed;
    bool caretVisible = true;
    /// The keyboard's cursor and focus ring, drawn when shown; none: neither is.
    const KeyCursor* keys = nullptr;
};

/// Draws one frame of a world into the renderer's current viewport: the camera background, the
/// sprite renderers by sorting layer then order, the playing particle effects, the rising texts in
/// flight, the keyboard's cursor, then the UI and the keyboard's focus ring. Reads the world; never changes
/// it.
class SceneDrawer {
public:
    SceneDrawer(SDL_Renderer* renderer, TextureCache& textures, TextCache& texts);

    /// `viewport` is the size of the world viewport in pixels.
    void draw(const World& world, Vec2 viewport, AnimationTracker& animations, FeedbackTracker& feedback,
              const InteractionState& interaction);

    /// The pose of a UI object for layout: its animator's pose, and the press of a held button.
    Pose uiPose(const GameObject& object, AnimationTracker& animations, const InteractionState& interaction,
                bool advance) const;

private:
    void drawWorld(const World& world, Vec2 viewport, AnimationTracker& animations);
    void drawEffects(const World& world, Vec2 viewport);
    void drawRisingTexts(const World& world, Vec2 viewport, const FeedbackTracker& feedback);
    void drawKeyCursor(const World& world, Vec2 viewport, const KeyCursor& keys);
    void drawFocusRing(const std::vector<UiNode>& nodes, const KeyCursor& keys);
    void drawUi(const std::vector<UiNode>& nodes, FeedbackTracker& feedback,
                const InteractionState& interaction);
    void drawImage(const UiNode& node, const InteractionState& interaction);
    void drawText(const UiNode& node, const std::string& shown);
    void drawSlider(const UiNode& node);
    void drawTextInput(const UiNode& node, bool caretVisible);
    void drawLabel(const std::string& text, const ScreenRect& rect, float pixelSize, bool bold,
                   Text::Align align, Color color, float scale);

    SDL_Renderer* m_renderer;
    TextureCache& m_textures;
    TextCache& m_texts;
};

} // namespace engine::frontend
