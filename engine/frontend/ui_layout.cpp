/*
 * Turns the canvases of a world into a flat list of placed UI nodes and answers pointer questions
 * against that list. Rectangles are worked out in canvas units with y growing upwards, converted
 * to pixels with y growing downwards, and then passed through the animation placement inherited
 * from the parents. Nodes are appended parent before child and canvas by canvas in sorting order,
 * so the pointer searches walk the list backwards to meet the topmost node first. A scroll view
 * moves and clips its descendants, and the pointer tests respect the same clip.
 */
#include "engine/frontend/ui_layout.h"

#include "engine/core/game_object.h"

#include <algorithm>

namespace engine::frontend {
namespace {

/// A screen-space map p → p × scale + translate; an animation's pose composed over its parents'.
struct Placement {
    Vec2 scale{1, 1};
    Vec2 translate;
    float alpha = 1;

    ScreenRect apply(const ScreenRect& r) const {
        return {r.x * scale.x + translate.x, r.y * scale.y + translate.y, r.w * scale.x, r.h * scale.y};
    }
    /// This placement followed by a pose about `drawn` (the element as placed so far).
    Placement withPose(const Pose& pose, const ScreenRect& drawn) const {
        // Scaling about the centre c is p × s + (c − s × c), which leaves c in place. At scale
        // 0.5, a rectangle from x 100 to 300 has c = 200 and t = 100, so it lands on 150 to 250. A
        // positive shiftY moves the element up by that fraction of its drawn height, because
        // screen y grows downwards.
        const Vec2 c = drawn.centre();
        const Vec2 s{pose.scaleX, pose.scaleY};
        const Vec2 t{c.x - s.x * c.x, c.y - s.y * c.y - pose.shiftY * drawn.h};
        return {{s.x * scale.x, s.y * scale.y},
                {s.x * translate.x + t.x, s.y * translate.y + t.y},
                alpha * pose.alpha};
    }
};

/// A rectangle in canvas units, origin bottom left.
struct CanvasRect {
    float x = 0;
    float y = 0;
    float w = Canvas::referenceWidth;
    float h = Canvas::referenceHeight;
};

// The anchor is a fraction of the parent, and the offset leads from there to the centre of the
// element, not to a corner. In a 1000 × 500 parent at the origin, anchor (0.5, 1), offset (0, −50)
// and size 200 × 60 give centre (500, 450) and bottom left corner (400, 420). Without a
// RectTransform, or with stretch, the element fills the parent.
CanvasRect place(const RectTransform* rt, const CanvasRect& parent) {
    if (rt == nullptr || rt->stretch) {
        return parent;
    }
    const float cx = parent.x + rt->anchor.x * parent.w + rt->offset.x;
    const float cy = parent.y + rt->anchor.y * parent.h + rt->offset.y;
    return {cx - rt->size.x / 2, cy - rt->size.y / 2, rt->size.x, rt->size.y};
}

class Layout {
public:
    // The two axes scale separately, so a viewport of another shape than the reference stretches
    // the rectangles. The pose lookup is held by reference and must outlive the layout.
    Layout(Vec2 viewport, const PoseLookup& pose)
        : m_kx(viewport.x / Canvas::referenceWidth), m_ky(viewport.y / Canvas::referenceHeight),
          m_pose(pose) {}

    /// `placed` is the rectangle a parent's layout gave the object; otherwise its RectTransform
    /// places it in `parentRect`.
    void visit(GameObject& object, const CanvasRect& parentRect, const Placement& parentPlacement,
               const std::optional<ScreenRect>& clip, bool root, const CanvasRect* placed = nullptr) {
        if (!object.activeInHierarchy()) {
            return;
        }
        // A disabled canvas hides its whole subtree, nested canvases included.
        if (auto* canvas = object.getComponent<Canvas>(); canvas != nullptr && !canvas->enabled()) {
            return;
        }
        // A root canvas covers the full reference area whatever its own RectTransform says.
        const CanvasRect rect = root     ? CanvasRect{}
                                : placed ? *placed
                                         : place(object.getComponent<RectTransform>(), parentRect);
        Placement placement = parentPlacement;
        ScreenRect drawn = placement.apply(toScreen(rect));
        // The pose needs the rectangle as the parents' poses left it, hence the second apply. The
        // canvas rectangle itself stays unposed: children are laid out in it and receive the pose
        // through the placement. The lookup also runs for an object that the clip test below then
        // drops.
        if (const Pose pose = m_pose(object); pose != Pose{}) {
            placement = placement.withPose(pose, drawn);
            drawn = placement.apply(toScreen(rect));
        }
        // Scrolled out of sight: neither it nor what it holds is drawn (long lists stay cheap). A
        // stack's rows reach past its own rectangle, so a stack scrolled away still lays them out.
        if (clip && !overlaps(drawn, *clip) && enabledComponent<VerticalLayout>(object) == nullptr) {
            return;
        }
        UiNode node;
        node.object = &object;
        node.rect = drawn;
        node.alpha = placement.alpha;
        node.pixelsPerUnit = m_ky;
        node.animationScale = placement.scale.y;
        node.image = enabledComponent<Image>(object);
        node.text = enabledComponent<Text>(object);
        node.button = enabledComponent<Button>(object);
        node.input = enabledComponent<TextInput>(object);
        node.slider = enabledComponent<Slider>(object);
        node.scroll = enabledComponent<ScrollView>(object);
        node.clip = clip;
        // Remembered as an index because visiting the children appends to the vector and may
        // reallocate it.
        const std::size_t index = m_nodes.size();
        m_nodes.push_back(node);
        std::optional<ScreenRect> childClip = clip;
        CanvasRect childParent = rect;
        if (node.scroll != nullptr) {
            // Nested scroll views clip to the area they share, so an inner one cannot show
            // anything outside the outer one.
            childClip = clip ? intersection(drawn, *clip) : drawn;
            // Canvas y grows upwards, so a positive offset lifts the content and brings lower rows
            // into view.
            childParent.y += node.scroll->offset;
        }
        visitChildren(object, childParent, placement, childClip);
        // Measured from the unscrolled rectangle, so the range does not change with the current
        // offset.
        if (node.scroll != nullptr) {
            m_nodes[index].scrollRange = reachBelow(object, rect);
        }
    }

    std::vector<UiNode> take() { return std::move(m_nodes); }

private:
    void visitChildren(GameObject& object, const CanvasRect& rect, const Placement& placement,
                       const std::optional<ScreenRect>& clip) {
        auto* stack = enabledComponent<VerticalLayout>(object);
        // Rows are filled from the top down. With a top edge at 400, padding 10, spacing 5 and
        // rows 50 high, the first row's bottom is at 340 and the second's at 285.
        float top = rect.y + rect.h - (stack != nullptr ? stack->padding : 0);
        for (const ObjectHandle& child : object.children()) {
            GameObject* c = child.get();
            if (c == nullptr) {
                continue;
            }
            if (stack == nullptr) {
                visit(*c, rect, placement, clip, false);
                continue;
            }
            // Skipped before the cursor moves, so an inactive row leaves no gap.
            if (!c->activeSelf()) {
                continue;
            }
            const auto* rt = c->getComponent<RectTransform>();
            const Vec2 size = rt != nullptr ? rt->size : Vec2{rect.w, 0};
            // In a stack a child's anchor, offset and stretch are ignored; its size alone counts,
            // centred across the width. A child without a RectTransform gets the full width and no
            // height.
            const CanvasRect stacked{rect.x + (rect.w - size.x) / 2, top - size.y, size.x, size.y};
            top -= size.y + stack->spacing;
            visit(*c, rect, placement, clip, false, &stacked);
        }
    }

    /// How far, in canvas units, the content under a scroll view reaches below its bottom edge at
    /// offset 0 (its laid-out children, placed or stacked as above).
    static float reachBelow(const GameObject& view, const CanvasRect& viewRect) {
        // Starting at the view's own bottom edge keeps the result from going negative: content
        // that fits gives 0.
        float lowest = viewRect.y;
        for (const ObjectHandle& child : view.children()) {
            if (GameObject* c = child.get(); c != nullptr && c->activeSelf()) {
                lowest = std::min(lowest, lowestBottom(*c, viewRect));
            }
        }
        return viewRect.y - lowest;
    }

    static float lowestBottom(const GameObject& object, const CanvasRect& parentRect) {
        const CanvasRect rect = place(object.getComponent<RectTransform>(), parentRect);
        auto* stack = object.getComponent<VerticalLayout>();
        if (stack == nullptr || !stack->enabled()) {
            return rect.y;
        }
        // Has to follow the same stacking arithmetic as visitChildren, or the scroll range would
        // disagree with where the rows are drawn.
        float top = rect.y + rect.h - stack->padding;
        bool any = false;
        for (const ObjectHandle& child : object.children()) {
            const GameObject* c = child.get();
            if (c == nullptr || !c->activeSelf()) {
                continue;
            }
            const auto* rt = c->getComponent<RectTransform>();
            top -= (rt != nullptr ? rt->size.y : 0) + stack->spacing;
            any = true;
        }
        // The loop also subtracts a spacing after the last row, which is given back here. For a
        // rectangle 100 high at y 0, padding 10, spacing 5 and three rows of 50, top ends at −75
        // and the last row's bottom is −70.
        return std::min(rect.y, any ? top + stack->spacing : top);
    }

    static bool overlaps(const ScreenRect& a, const ScreenRect& b) {
        // Rectangles that merely touch do not overlap, while one without height still does when it
        // lies strictly inside the other.
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    }

    static ScreenRect intersection(const ScreenRect& a, const ScreenRect& b) {
        const float x = std::max(a.x, b.x);
        const float y = std::max(a.y, b.y);
        const float right = std::min(a.x + a.w, b.x + b.w);
        const float bottom = std::min(a.y + a.h, b.y + b.h);
        // Rectangles that lie apart give a size of 0 instead of a negative one.
        return {x, y, std::max(0.0f, right - x), std::max(0.0f, bottom - y)};
    }

    template <typename T> static T* enabledComponent(const GameObject& object) {
        T* c = object.getComponent<T>();
        return c != nullptr && c->enabled() ? c : nullptr;
    }

    ScreenRect toScreen(const CanvasRect& r) const {
        // The top edge in canvas units is y + h; its distance from the canvas top becomes the
        // screen y.
        return {r.x * m_kx, (Canvas::referenceHeight - r.y - r.h) * m_ky, r.w * m_kx, r.h * m_ky};
    }

    float m_kx;
    float m_ky;
    const PoseLookup& m_pose;
    std::vector<UiNode> m_nodes;
};

// Disabled ancestors count too, so an enabled canvas below a disabled one does not become a root
// and stays hidden with it.
bool hasCanvasAncestor(const GameObject& object) {
    for (GameObject* p = object.parent(); p != nullptr; p = p->parent()) {
        if (p->getComponent<Canvas>() != nullptr) {
            return true;
        }
    }
    return false;
}

// Plain text lets the pointer through. A control that is enabled but not interactable still
// catches it, so whatever lies behind is not reached.
bool catchesPointer(const UiNode& node) {
    return (node.image != nullptr && node.image->blocksPointer) || node.button != nullptr ||
           node.input != nullptr || node.slider != nullptr || node.scroll != nullptr;
}

bool visibleAt(const UiNode& node, Vec2 point) {
    return node.rect.contains(point) && (!node.clip || node.clip->contains(point));
}

} // namespace

ScreenRect letterbox(int drawableWidth, int drawableHeight, float aspect) {
    const float w = static_cast<float>(drawableWidth);
    const float h = static_cast<float>(drawableHeight);
    // A window without area would otherwise lead to a division by zero.
    if (w <= 0 || h <= 0 || aspect <= 0) {
        return {};
    }
    // Wider than wanted, so bars go left and right: 1000 × 500 at aspect 1 gives a 500 × 500 area
    // at x 250. Otherwise the bars go above and below.
    if (w / h > aspect) {
        const float fitted = h * aspect;
        return {(w - fitted) / 2, 0, fitted, h};
    }
    const float fitted = w / aspect;
    return {0, (h - fitted) / 2, w, fitted};
}

std::vector<UiNode> layoutUi(const World& world, Vec2 viewportSize, const PoseLookup& pose) {
    std::vector<Canvas*> roots;
    for (Canvas* canvas : world.findObjectsOfType<Canvas>()) {
        if (canvas->enabled() && !hasCanvasAncestor(canvas->object())) {
            roots.push_back(canvas);
        }
    }
    // Stable, so canvases of equal order keep the sequence in which the world listed them.
    std::stable_sort(roots.begin(), roots.end(),
                     [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    Layout layout(viewportSize, pose);
    for (Canvas* canvas : roots) {
        layout.visit(canvas->object(), CanvasRect{}, Placement{}, std::nullopt, true);
    }
    return layout.take();
}

ScreenRect visibleRect(const UiNode& node) {
    ScreenRect r = node.rect;
    if (node.clip) {
        const ScreenRect& c = *node.clip;
        const float left = std::max(r.x, c.x);
        const float top = std::max(r.y, c.y);
        const float right = std::min(r.x + r.w, c.x + c.w);
        const float bottom = std::min(r.y + r.h, c.y + c.h);
        r = {left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top)};
    }
    return r;
}

// The result points into the given vector and is valid while that vector is unchanged. Nodes faded
// to an alpha of 0.05 or less are passed over; alpha is the product of the poses down the tree.
const UiNode* pointerTarget(const std::vector<UiNode>& nodes, Vec2 point) {
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        if (it->alpha > 0.05f && catchesPointer(*it) && visibleAt(*it, point)) {
            return &*it;
        }
    }
    return nullptr;
}

// Nodes covering the view do not matter here, so a list can be found under the buttons it holds.
// Of nested views the inner one is met first.
const UiNode* scrollViewAt(const std::vector<UiNode>& nodes, Vec2 point) {
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        if (it->scroll != nullptr && it->alpha > 0.05f && visibleAt(*it, point)) {
            return &*it;
        }
    }
    return nullptr;
}

// Climbs from the target to the nearest enabled control, so a press on a picture inside a button
// reaches the button. If that control is not interactable the search ends with nullptr and does
// not pass the press to a control further up; disabled components are skipped.
GameObject* pressHandler(const UiNode& target) {
    for (GameObject* o = target.object; o != nullptr; o = o->parent()) {
        if (auto* button = o->getComponent<Button>(); button != nullptr && button->enabled()) {
            return button->interactable ? o : nullptr;
        }
        if (auto* input = o->getComponent<TextInput>(); input != nullptr && input->enabled()) {
            return input->interactable ? o : nullptr;
        }
        if (auto* slider = o->getComponent<Slider>(); slider != nullptr && slider->enabled()) {
            return slider->interactable ? o : nullptr;
        }
    }
    return nullptr;
}

} // namespace engine::frontend
