#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/frontend/ui_layout.h"

#include <gtest/gtest.h>

namespace engine::frontend {
namespace {

GameObject& canvasRoot(World& world, const char* name, int order) {
    GameObject& root = world.createObject(name);
    root.addComponent<Canvas>().sortingOrder = order;
    return root;
}

GameObject& element(World& world, const char* name, GameObject& parent, Vec2 anchor, Vec2 offset, Vec2 size) {
    GameObject& e = world.createObject(name, &parent);
    auto& rect = e.addComponent<RectTransform>();
    rect.anchor = anchor;
    rect.offset = offset;
    rect.size = size;
    return e;
}

Pose still(const GameObject&) {
    return {};
}

const UiNode* find(const std::vector<UiNode>& nodes, std::string_view name) {
    for (const UiNode& n : nodes) {
        if (n.object->name() == name) {
            return &n;
        }
    }
    return nullptr;
}

TEST(Letterbox, KeepsThePortraitAspectCentredInAnyWindow) {
    struct Case {
        int w, h;
        ScreenRect expected;
    } cases[] = {
        {540, 960, {0, 0, 540, 960}},
        {1080, 960, {270, 0, 540, 960}},  // wide: bars left and right
        {540, 1160, {0, 100, 540, 960}},  // tall: bars above and below
        {1080, 1920, {0, 0, 1080, 1920}}, // a HiDPI drawable of the default window
    };
    for (const Case& c : cases) {
        const ScreenRect r = letterbox(c.w, c.h, 540.0f / 960.0f);
        EXPECT_FLOAT_EQ(r.x, c.expected.x) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.y, c.expected.y) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.w, c.expected.w) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.h, c.expected.h) << c.w << "x" << c.h;
    }
}

TEST(UiLayout, AnchorsOffsetsAndSizesNestInCanvasUnitsWithYUp) {
    World world;
    GameObject& canvas = canvasRoot(world, "Canvas", 0);
    GameObject& panel = element(world, "Panel", canvas, {0.5f, 1}, {0, -100}, {200, 100});
    element(world, "Corner", panel, {0, 0}, {10, 10}, {20, 20});
    GameObject& filler = world.createObject("Filler", &panel);
    filler.addComponent<RectTransform>().stretch = true;

    // Twice the canvas size: 2 pixels per canvas unit.
    const auto nodes = layoutUi(world, {1080, 1920}, still);
    const UiNode* p = find(nodes, "Panel");
    ASSERT_NE(p, nullptr);
    // Centre 100 units below the top edge: the panel spans 810..910 units up.
    EXPECT_FLOAT_EQ(p->rect.x, (270 - 100) * 2);
    EXPECT_FLOAT_EQ(p->rect.y, (960 - 910) * 2);
    EXPECT_FLOAT_EQ(p->rect.w, 400);
    EXPECT_FLOAT_EQ(p->rect.h, 200);
    const UiNode* corner = find(nodes, "Corner");
    ASSERT_NE(corner, nullptr);
    // The panel's bottom-left corner (170, 810) + (10, 10): a 20-unit square centred at (180, 820).
    EXPECT_FLOAT_EQ(corner->rect.x, (180 - 10) * 2);
    EXPECT_FLOAT_EQ(corner->rect.y, (960 - 830) * 2);
    const UiNode* fill = find(nodes, "Filler");
    ASSERT_NE(fill, nullptr);
    EXPECT_FLOAT_EQ(fill->rect.x, p->rect.x);
    EXPECT_FLOAT_EQ(fill->rect.w, p->rect.w);
}

TEST(UiLayout, CanvasesDrawBySortingOrderAndHiddenPartsAreLeftOut) {
    World world;
    GameObject& top = canvasRoot(world, "Top", 5);
    GameObject& bottom = canvasRoot(world, "Bottom", -1);
    element(world, "TopChild", top, {0.5f, 0.5f}, {}, {10, 10});
    element(world, "BottomChild", bottom, {0.5f, 0.5f}, {}, {10, 10});
    GameObject& hiddenObject = element(world, "HiddenObject", top, {0.5f, 0.5f}, {}, {10, 10});
    hiddenObject.setActive(false);
    // A disabled nested canvas hides its subtree while its object stays active.
    GameObject& nested = element(world, "Nested", top, {0.5f, 0.5f}, {}, {10, 10});
    nested.addComponent<Canvas>().setEnabled(false);
    element(world, "InsideNested", nested, {0.5f, 0.5f}, {}, {5, 5});

    std::vector<std::string> names;
    for (const UiNode& n : layoutUi(world, {540, 960}, still)) {
        names.push_back(n.object->name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Bottom", "BottomChild", "Top", "TopChild"}));
}

TEST(UiLayout, PressLandsOnTheTopmostElementThatCatchesThePointer) {
    World world;
    GameObject& canvas = canvasRoot(world, "Canvas", 0);
    GameObject& panel = element(world, "Panel", canvas, {0.5f, 0.5f}, {}, {300, 300});
    panel.addComponent<Image>();
    GameObject& button = element(world, "Button", panel, {0.5f, 0.5f}, {}, {100, 50});
    button.addComponent<Image>();
    Button& control = button.addComponent<Button>();
    GameObject& label = element(world, "Label", button, {0.5f, 0.5f}, {}, {80, 40});
    label.addComponent<Image>(); // an icon on the button
    GameObject& decoration = element(world, "Decoration", canvas, {0.5f, 0.5f}, {0, 400}, {100, 100});
    decoration.addComponent<Image>().blocksPointer = false;

    const auto nodes = layoutUi(world, {540, 960}, still);
    const UiNode* onLabel = pointerTarget(nodes, {270, 480});
    ASSERT_NE(onLabel, nullptr);
    EXPECT_EQ(onLabel->object->name(), "Label");
    EXPECT_EQ(pressHandler(*onLabel), &button) << "a press on the icon goes to its button";

    const UiNode* onPanel = pointerTarget(nodes, {150, 480});
    ASSERT_NE(onPanel, nullptr);
    EXPECT_EQ(pressHandler(*onPanel), nullptr) << "the panel blocks the world but handles nothing";

    EXPECT_EQ(pointerTarget(nodes, {270, 80}), nullptr) << "a decoration lets the press through to the world";
    EXPECT_EQ(pointerTarget(nodes, {10, 10}), nullptr);

    control.interactable = false;
    EXPECT_EQ(pressHandler(*pointerTarget(nodes, {270, 480})), nullptr);
}

TEST(UiLayout, AnimatedPoseMovesTheSubtreeAndFadesIt) {
    World world;
    GameObject& canvas = canvasRoot(world, "Canvas", 0);
    GameObject& panel = element(world, "Panel", canvas, {0.5f, 0.5f}, {}, {200, 100});
    element(world, "Child", panel, {0.5f, 0.5f}, {}, {100, 50});
    const auto nodes = layoutUi(world, {540, 960}, [](const GameObject& o) {
        Pose pose;
        if (o.name() == "Panel") {
            pose.scaleX = pose.scaleY = 0.5f;
            pose.alpha = 0.25f;
        }
        return pose;
    });
    const UiNode* child = find(nodes, "Child");
    ASSERT_NE(child, nullptr);
    // Scaled about the panel's centre (270, 480): the child shrinks around the same point.
    EXPECT_FLOAT_EQ(child->rect.w, 50);
    EXPECT_FLOAT_EQ(child->rect.x, 270 - 25);
    EXPECT_FLOAT_EQ(child->rect.y, 480 - 12.5f);
    EXPECT_FLOAT_EQ(child->alpha, 0.25f);
    EXPECT_FLOAT_EQ(child->animationScale, 0.5f);
}

} // namespace
} // namespace engine::frontend
