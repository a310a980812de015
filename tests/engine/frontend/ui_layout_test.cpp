/*
 * Checks the path from a tree of UI objects to a click: layoutUi turns canvases and rectangles
 * into a list of nodes in pixels, and pointerTarget, the PointerRouter, the KeyCursor and
 * pressBack work on such lists. Objects are placed in canvas units with y up, while the resulting
 * rectangles count pixels from the top. The tests use a 540 by 960 canvas, mostly at one pixel per
 * unit, so the expected numbers can be worked out by hand. Layouts are snapshots, so the tests lay
 * out again after anything that scrolls or hides an element.
 */
#include "engine/core/game_object.h"
#include "engine/core/operations.h"
#include "engine/core/world.h"
#include "engine/frontend/back_key.h"
#include "engine/frontend/key_cursor.h"
#include "engine/frontend/pointer_router.h"
#include "engine/frontend/ui_layout.h"

#include <gtest/gtest.h>

namespace engine::frontend {
namespace {

GameObject& canvasRoot(World& world, const char* name, int order) {
    GameObject& root = world.createObject(name);
    root.addComponent<Canvas>().sortingOrder = order;
    return root;
}

// The anchor is a fraction of the parent's rectangle, with (0, 0) at its bottom left; the offset
// leads from there to the element's centre, in canvas units.
GameObject& element(World& world, const char* name, GameObject& parent, Vec2 anchor, Vec2 offset, Vec2 size) {
    GameObject& e = world.createObject(name, &parent);
    auto& rect = e.addComponent<RectTransform>();
    rect.anchor = anchor;
    rect.offset = offset;
    rect.size = size;
    return e;
}

// The pose for layouts without animation: a default Pose leaves each element as it was laid out.
Pose still(const GameObject&) {
    return {};
}

// Returns the first node with that name, or null when the layout left the object out. The pointer
// leads into the given vector, so it dies when that vector is assigned a new layout.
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
        // The tighter side sets the scale and the rest is split evenly. At 1080x960 the height
        // allows 960 * 540 / 960 = 540 pixels of width, and the 540 left over make two bars of
        // 270.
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
    // With stretch set and nothing else, the rectangle takes on its parent's, which the last
    // checks compare with the panel.
    filler.addComponent<RectTransform>().stretch = true;

    // Twice the canvas size: 2 pixels per canvas unit.
    const auto nodes = layoutUi(world, {1080, 1920}, still);
    const UiNode* p = find(nodes, "Panel");
    ASSERT_NE(p, nullptr);
    // Centre 100 units below the top edge: the panel spans 810..910 units up.
    EXPECT_FLOAT_EQ(p->rect.x, (270 - 100) * 2);
    // Canvas units count up from the bottom and pixels down from the top, so the panel's upper
    // edge at 910 units becomes (960 - 910) * 2 = 100 pixels.
    EXPECT_FLOAT_EQ(p->rect.y, (960 - 910) * 2);
    EXPECT_FLOAT_EQ(p->rect.w, 400);
    EXPECT_FLOAT_EQ(p->rect.h, 200);
    const UiNode* corner = find(nodes, "Corner");
    ASSERT_NE(corner, nullptr);
    // The panel's bottom-left corner (170, 810) + (10, 10): a 20-unit square centred at (180, 820).
    EXPECT_FLOAT_EQ(corner->rect.x, (180 - 10) * 2);
    // The square spans 810 to 830 units, and its upper edge gives the pixel y: (960 - 830) * 2 =
    // 260.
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
    // The flag is on the Canvas component only. The expected list lacks both Nested and
    // InsideNested, so the canvas takes its own object out along with its children.
    nested.addComponent<Canvas>().setEnabled(false);
    element(world, "InsideNested", nested, {0.5f, 0.5f}, {}, {5, 5});

    std::vector<std::string> names;
    for (const UiNode& n : layoutUi(world, {540, 960}, still)) {
        names.push_back(n.object->name());
    }
    // The order is the drawing order: Bottom with -1 comes before Top with 5 although it was
    // created later, and a parent comes before its child.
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
    // An Image blocks the pointer unless told otherwise, as the label and the panel show; this one
    // opts out.
    decoration.addComponent<Image>().blocksPointer = false;

    const auto nodes = layoutUi(world, {540, 960}, still);
    // The centre of the window lies on the panel, the button and the label at once, and the label,
    // the deepest, wins.
    const UiNode* onLabel = pointerTarget(nodes, {270, 480});
    ASSERT_NE(onLabel, nullptr);
    EXPECT_EQ(onLabel->object->name(), "Label");
    // The element hit and the one that handles the press differ: the handler is looked up from the
    // label to its parent.
    EXPECT_EQ(pressHandler(*onLabel), &button) << "a press on the icon goes to its button";

    // The panel spans x 120 to 420 and the button only 220 to 320, so x = 150 meets the panel
    // alone.
    const UiNode* onPanel = pointerTarget(nodes, {150, 480});
    ASSERT_NE(onPanel, nullptr);
    EXPECT_EQ(pressHandler(*onPanel), nullptr) << "the panel blocks the world but handles nothing";

    // The decoration's centre is 400 units above the middle, at 880 up, which is 80 pixels from
    // the top.
    EXPECT_EQ(pointerTarget(nodes, {270, 80}), nullptr) << "a decoration lets the press through to the world";
    EXPECT_EQ(pointerTarget(nodes, {10, 10}), nullptr);

    // The same node list serves again, so pressHandler reads the button's present state rather
    // than one stored at layout time.
    control.interactable = false;
    EXPECT_EQ(pressHandler(*pointerTarget(nodes, {270, 480})), nullptr);
}

TEST(UiLayout, AnimatedPoseMovesTheSubtreeAndFadesIt) {
    World world;
    GameObject& canvas = canvasRoot(world, "Canvas", 0);
    GameObject& panel = element(world, "Panel", canvas, {0.5f, 0.5f}, {}, {200, 100});
    element(world, "Child", panel, {0.5f, 0.5f}, {}, {100, 50});
    // Only the panel gets a pose of its own, so whatever changes on the child must have come down
    // from its parent.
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
    // The 100 by 50 child becomes 50 by 25, so its corner lies 25 left of and 12.5 above the
    // centre.
    EXPECT_FLOAT_EQ(child->rect.x, 270 - 25);
    EXPECT_FLOAT_EQ(child->rect.y, 480 - 12.5f);
    EXPECT_FLOAT_EQ(child->alpha, 0.25f);
    EXPECT_FLOAT_EQ(child->animationScale, 0.5f);
}

/// A list of `count` rows 100 units tall, 10 apart, in a 300-unit scroll view centred on the canvas;
/// every row is a button.
struct ScrolledList {
    // The view covers x 170 to 370 and, counted from the top, y 330 to 630. Each row takes 110
    // units including the gap, so with nothing scrolled row i starts at 330 + 110 * i.
    explicit ScrolledList(World& world, int count) {
        GameObject& canvas = canvasRoot(world, "Canvas", 0);
        GameObject& viewObject = element(world, "View", canvas, {0.5f, 0.5f}, {0, 0}, {200, 300});
        view = &viewObject.addComponent<ScrollView>();
        GameObject& rows = world.createObject("Rows", &viewObject);
        rows.addComponent<RectTransform>().stretch = true;
        rows.addComponent<VerticalLayout>().spacing = 10;
        for (int i = 0; i < count; ++i) {
            GameObject& row =
                element(world, ("Row" + std::to_string(i)).c_str(), rows, {0, 0}, {0, 0}, {180, 100});
            // The listener keeps a pointer to this struct, so the list must stay where it was
            // built for as long as its buttons can be clicked.
            row.addComponent<Button>().addListener([this, i] { clicks.push_back(i); });
        }
        // A hidden row takes no room.
        element(world, "Hidden", rows, {0, 0}, {0, 0}, {180, 100}).setActive(false);
    }
    ScrollView* view = nullptr;
    std::vector<int> clicks;
};

TEST(UiLayout, AVerticalLayoutStacksRowsFromTheTopAndAScrollViewCutsThemToItsWindow) {
    World world;
    ScrolledList list(world, 6);
    // 1 pixel per canvas unit; the view spans 330..630 pixels from the top.
    auto nodes = layoutUi(world, {540, 960}, still);
    const UiNode* view = find(nodes, "View");
    ASSERT_NE(view, nullptr);
    const float range = view->scrollRange;
    // The content height less the window: 650 - 300 = 350. The hidden row adds neither its height
    // nor a gap.
    EXPECT_FLOAT_EQ(range, 6 * 100 + 5 * 10 - 300);
    EXPECT_FLOAT_EQ(find(nodes, "Row0")->rect.y, 330);
    EXPECT_FLOAT_EQ(find(nodes, "Row0")->rect.x, 270 - 90);
    EXPECT_FLOAT_EQ(find(nodes, "Row1")->rect.y, 440);
    // Row2 runs from 550 to 650 and sticks out below the window's end at 630. Its clip is the
    // whole window, not the part of the row that shows.
    EXPECT_FLOAT_EQ(find(nodes, "Row2")->clip->h, 300);
    EXPECT_EQ(find(nodes, "Row3"), nullptr); // wholly below the window: not laid out at all
    EXPECT_EQ(find(nodes, "Hidden"), nullptr);

    // The argument is the wanted offset, not a step to add. Row0 now ends at 430 - 250 = 180,
    // above the window, and has no node.
    list.view->scrollFromUser(250, range);
    nodes = layoutUi(world, {540, 960}, still);
    EXPECT_EQ(find(nodes, "Row0"), nullptr);
    EXPECT_FLOAT_EQ(find(nodes, "Row3")->rect.y, 330 + 330 - 250);
    // Row2 reaches above the window (300..400): it catches no press there, only inside.
    ASSERT_NE(find(nodes, "Row2"), nullptr);
    EXPECT_TRUE(find(nodes, "Row2")->rect.contains({270, 310}));
    EXPECT_EQ(pointerTarget(nodes, {270, 310}), nullptr);
    EXPECT_EQ(pointerTarget(nodes, {270, 350})->object->name(), "Row2");

    // An offset past the end stops at the range, 350, and the negative one further down stops at
    // 0.
    list.view->scrollFromUser(1000, range);
    EXPECT_FLOAT_EQ(list.view->offset, 350);
    // Scrolled further than the window is tall: the stack itself is out of the window, its last rows are not.
    nodes = layoutUi(world, {540, 960}, still);
    ASSERT_NE(find(nodes, "Row5"), nullptr);
    // Row5 starts at 530 and ends at 630, exactly on the window's lower edge, so the full range
    // shows the last row whole.
    EXPECT_FLOAT_EQ(find(nodes, "Row5")->rect.y, 330 + 550 - 350);
    list.view->scrollFromUser(-5, range);
    EXPECT_FLOAT_EQ(list.view->offset, 0);
}

TEST(KeyCursor, TabAndShiftTabWalkEveryRowOfAListLongerThanItsWindowAndEnterClicksTheFocusedOne) {
    World world;
    ScrolledList list(world, 6);
    PointerRouter router(world, [&] { return layoutUi(world, {540, 960}, still); });
    KeyCursor keys;
    // Lays out afresh for every key, because the press before may have scrolled the list and moved
    // the rows.
    const auto press = [&](PlayKey key) {
        keys.press(world, router, layoutUi(world, {540, 960}, still), {key});
    };
    std::vector<std::string> walked;
    for (int i = 0; i < 6; ++i) {
        press(PlayKey::nextButton);
        const GameObject* focused = keys.focused().get();
        ASSERT_NE(focused, nullptr);
        walked.push_back(focused->name());
        const std::vector<UiNode> nodes = layoutUi(world, {540, 960}, still);
        const UiNode* row = find(nodes, focused->name());
        ASSERT_NE(row, nullptr) << focused->name();
        // Focusing a row must scroll it fully into view. Row2 ends at 650 with nothing scrolled,
        // 20 below the window, so the offset has to change there for the first time.
        EXPECT_EQ(visibleRect(*row).h, row->rect.h) << focused->name() << " is cut off";
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"Row0", "Row1", "Row2", "Row3", "Row4", "Row5"}));
    // The last row fits only at the end of the range, so the walk down leaves the list scrolled
    // all the way.
    EXPECT_FLOAT_EQ(list.view->offset, 350);
    press(PlayKey::select);
    // Just one click with index 5 shows that moving the focus clicks nothing by itself.
    EXPECT_EQ(list.clicks, std::vector<int>{5});
    for (int i = 0; i < 5; ++i) {
        press(PlayKey::previousButton);
    }
    EXPECT_EQ(keys.focused().get()->name(), "Row0") << "Shift+Tab walks back up through the list";
    EXPECT_FLOAT_EQ(list.view->offset, 0);
}

TEST(PointerRouter, TheWheelAndADragScrollAndADragClicksNothing) {
    World world;
    ScrolledList list(world, 6);
    PointerRouter router(world, [&] { return layoutUi(world, {540, 960}, still); });

    router.wheel({270, 480}, -2); // towards the player: the content moves up
    // Turning by -2 raises the offset by two steps; the positive turn further down lowers it and
    // stops at 0.
    EXPECT_FLOAT_EQ(list.view->offset, 2 * PointerRouter::wheelStep);
    router.wheel({20, 20}, 5); // not over the view
    EXPECT_FLOAT_EQ(list.view->offset, 2 * PointerRouter::wheelStep);
    router.wheel({270, 480}, 10);
    EXPECT_FLOAT_EQ(list.view->offset, 0);

    // A press and release on a row clicks it; a small wobble is still a press.
    router.press({270, 380});
    // The press at y = 380 is on Row0, which spans 330 to 430, and moving by 5 pixels neither
    // scrolls nor cancels the click.
    router.move({270, 385});
    router.release({270, 385});
    EXPECT_EQ(list.clicks, std::vector<int>{0});

    // Dragged up by 150 pixels: scrolled by 150 units, and the row pressed is not clicked.
    router.press({270, 600});
    // The press was on Row2, which shows from 550 to 630. The moves of 80 and 70 pixels must both
    // count, with nothing lost at the start of the drag.
    router.move({270, 520});
    router.move({270, 450});
    router.release({270, 450});
    EXPECT_FLOAT_EQ(list.view->offset, 150);
    EXPECT_EQ(list.clicks, std::vector<int>{0});
}

/// A scene's menu with the back control "Menu.Open".
class Menu : public Component {
public:
    // Ties this object to the shared table, so that "Menu.Open", a component's type name and an
    // operation's name, can find Open on it.
    Menu() { bindOperations(operations); }
    static const Operations<Menu> operations;
    std::string_view typeName() const override { return "Menu"; }
    void Open() { ++opened; }
    int opened = 0;
};

const Operations<Menu> Menu::operations{{"Open", &Menu::Open}};

TEST(BackKey, ClosesTheTopmostPanelItCanReachAndOnlyWithNoneOpenRunsTheBackControls) {
    World world;
    // Tried in order: no component here is called Nobody, so the first entry has to be passed over
    // rather than end the search.
    BackControls back{{"Nobody.Open", "Menu.Open"}};
    world.provide(&back);
    Menu& menu = world.createObject("Menu").addComponent<Menu>();
    std::vector<std::string> clicked;
    // Two panels on canvases of their own, each with a way out, and a field to type into.
    auto panel = [&](const char* name, int order, Vec2 offset) -> GameObject& {
        GameObject& canvas = canvasRoot(world, name, order);
        GameObject& box = element(world, "Box", canvas, {0.5f, 0.5f}, offset, {300, 300});
        box.addComponent<Image>();
        GameObject& close = element(world, "Close", box, {0.5f, 0}, {0, 40}, {100, 50});
        auto& button = close.addComponent<Button>();
        // Marks the button as the one the back key clicks for its panel.
        button.cancels = true;
        // Only notes the panel's name. Nothing closes by itself, so the test hides the canvases by
        // hand below.
        button.addListener([&clicked, name] { clicked.push_back(name); });
        return canvas;
    };
    GameObject& lower = panel("Lower", 0, {0, 0});
    // Moved up by 200 units, so this box ends 430 pixels from the top and leaves the lower panel's
    // field and close button uncovered.
    GameObject& upper = panel("Upper", 1, {0, 200});
    // The box's lower edge is 330 units up, so the field's centre is at 430 units, which is 530
    // pixels from the top, where the press below lands.
    GameObject& field = element(world, "Field", *lower.findChild("Box"), {0.5f, 0}, {0, 100}, {200, 40});
    field.addComponent<TextInput>();
    PointerRouter router(world, [&] { return layoutUi(world, {540, 960}, still); });
    const auto pressBackKey = [&] { pressBack(world, router, layoutUi(world, {540, 960}, still)); };

    router.press({270, 530});
    router.release({270, 530});
    ASSERT_NE(router.focusedInput(), nullptr);
    pressBackKey();
    EXPECT_EQ(router.focusedInput(), nullptr);
    EXPECT_TRUE(clicked.empty()) << "the first press only takes the focus away";

    pressBackKey();
    // Both panels are open and both buttons can be reached, so the sorting order decides.
    EXPECT_EQ(clicked, std::vector<std::string>{"Upper"});
    // Takes the upper panel out of the layout, as its button did not.
    upper.setActive(false);
    GameObject& cover = canvasRoot(world, "Ad", 2);
    // The image fills the canvas and catches the pointer, so the lower close button can no longer
    // be hit.
    element(world, "Picture", cover, {0.5f, 0.5f}, {}, {540, 960}).addComponent<Image>();
    pressBackKey();
    EXPECT_EQ(clicked, std::vector<std::string>{"Upper"}) << "out of reach under what covers it";
    cover.setActive(false);
    pressBackKey();
    EXPECT_EQ(clicked, (std::vector<std::string>{"Upper", "Lower"}));
    // Checked this late, it also covers the press under the picture: a panel that is open but out
    // of reach still keeps the back controls from running.
    EXPECT_EQ(menu.opened, 0);
    lower.setActive(false);
    pressBackKey();
    EXPECT_EQ(menu.opened, 1) << "no panel open: the first back control whose component is there";
}

} // namespace
} // namespace engine::frontend
