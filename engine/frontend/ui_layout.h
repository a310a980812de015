#pragma once

#include "engine/core/world.h"
#include "engine/frontend/animation_pose.h"
#include "engine/ui/presentation.h"

#include <functional>
#include <optional>
#include <vector>

// UI layout for the front end: where each element of the enabled canvases lies on screen and what
// a press lands on. Canvas units are 540 × 960 with the origin at the bottom left and y up (like
// the world); an element's centre is its parent's bottom-left corner + anchor × parent size +
// offset. Screen rectangles are viewport pixels with the origin at the top left.
namespace engine::frontend {

struct ScreenRect {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;
    bool contains(Vec2 p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
    Vec2 centre() const { return {x + w / 2, y + h / 2}; }
};

/// The largest rectangle of `aspect` (width / height) centred in a drawable of that size.
ScreenRect letterbox(int drawableWidth, int drawableHeight, float aspect);

/// One drawn UI element.
struct UiNode {
    GameObject* object = nullptr;
    ScreenRect rect;          ///< where it is drawn, animation applied
    float alpha = 1;          ///< product of the animated opacities above it
    float pixelsPerUnit = 1;  ///< screen pixels per canvas unit, without animation (font sizes)
    float animationScale = 1; ///< the animated scale above and at this element (texts are scaled by it)
    Image* image = nullptr;
    Text* text = nullptr;
    Button* button = nullptr;
    TextInput* input = nullptr;
    Slider* slider = nullptr;
    ScrollView* scroll = nullptr;
    /// The largest offset of `scroll`: how far its content reaches below it, in canvas units.
    float scrollRange = 0;
    /// What of the element is visible inside the scroll views around it; none: all of it.
    std::optional<ScreenRect> clip;
};

/// How a UI object is moved when drawn (its animator, a held button); the identity for most.
using PoseLookup = std::function<Pose(const GameObject&)>;

/// Lays out every enabled, active canvas, back to front: canvases by sorting order (ties in
/// creation order), each tree depth first. A disabled nested canvas hides its subtree. Objects
/// without a RectTransform take their parent's rectangle; the children of a VerticalLayout are
/// stacked; what lies under a ScrollView moves by its offset and is cut to it, and an element
/// wholly outside a scroll view is left out.
std::vector<UiNode> layoutUi(const World& world, Vec2 viewportSize, const PoseLookup& pose);

/// The part of a drawn element that its scroll views leave visible (empty when none is).
ScreenRect visibleRect(const UiNode& node);

/// The topmost node under `point` that catches the pointer (an image that blocks it, a button, a
/// text input, a slider or a scroll view) where it is visible, or nullptr when the press belongs to
/// the world.
const UiNode* pointerTarget(const std::vector<UiNode>& nodes, Vec2 point);

/// The innermost scroll view under `point`, or nullptr.
const UiNode* scrollViewAt(const std::vector<UiNode>& nodes, Vec2 point);

/// The object that handles a press on `target`: itself or its nearest ancestor with an
/// interactable button, text input or slider; nullptr when none does (the press is only blocked).
GameObject* pressHandler(const UiNode& target);

} // namespace engine::frontend
