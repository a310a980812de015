/*
 * Checks how keys, controller buttons and stick movement become the same KeyPress values, and how
 * a KeyCursor turns those presses into pointer input for the world. The first tests are tables of
 * inputs and expected keys. The last one drives a small world by hand: key presses go to the
 * KeyCursor, each frame passes what is due through the PointerRouter, and a logging component
 * records what the fixed steps saw. That log, not the cursor's own state, decides whether a fast
 * carry and drop reached the simulation.
 */
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/frontend/controller_keys.h"
#include "engine/frontend/key_cursor.h"
#include "engine/frontend/pointer_router.h"
#include "engine/frontend/ui_layout.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace engine::frontend {
namespace {

TEST(KeyNames, NameTheKeysOfPlayAndNothingElse) {
    struct Case {
        const char* name;
        std::optional<KeyPress> key;
    } cases[] = {
        {"left", KeyPress{PlayKey::left}},
        {"down", KeyPress{PlayKey::down}},
        {"enter", KeyPress{PlayKey::select}},
        {"space", KeyPress{PlayKey::select}},
        {"tab", KeyPress{PlayKey::nextButton}},
        {"shift+tab", KeyPress{PlayKey::previousButton}},
        {"escape", KeyPress{PlayKey::back}},
        {"p", KeyPress{PlayKey::shortcut, 'p'}},
        {"P", std::nullopt},
        {"pp", std::nullopt},
        {"return", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // A name must match exactly: "p" is a shortcut but "P" and "pp" are not, and "enter" is
        // known while "return" is not. Anything else, the empty name included, gives nullopt.
        EXPECT_EQ(keyNamed(c.name), c.key) << c.name;
    }
}

TEST(ControllerKeys, ButtonsPressTheKeysOfPlay) {
    struct Case {
        SDL_GameControllerButton button;
        std::optional<KeyPress> key;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, KeyPress{PlayKey::left}},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, KeyPress{PlayKey::right}},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, KeyPress{PlayKey::up}},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, KeyPress{PlayKey::down}},
        {SDL_CONTROLLER_BUTTON_A, KeyPress{PlayKey::select}},
        {SDL_CONTROLLER_BUTTON_B, KeyPress{PlayKey::back}},
        {SDL_CONTROLLER_BUTTON_X, KeyPress{PlayKey::shortcut, 'p'}},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, KeyPress{PlayKey::previousButton}},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, KeyPress{PlayKey::nextButton}},
        {SDL_CONTROLLER_BUTTON_Y, std::nullopt},
        {SDL_CONTROLLER_BUTTON_START, std::nullopt},
        {SDL_CONTROLLER_BUTTON_INVALID, std::nullopt},
    };
    for (const Case& c : cases) {
        // X gives the same press as the key named "p", so a controller reaches that shortcut
        // without a keyboard. Unmapped buttons and SDL's invalid one give nullopt.
        EXPECT_EQ(controllerButtonKey(c.button), c.key) << "button " << c.button;
    }
}

TEST(ControllerKeys, TheStickStepsOncePerPushAndOnlyAgainAfterComingBackToTheMiddle) {
    // One object takes the whole table, because each expected result depends on the values before
    // it. On x, 30000 fires, then 15000 and 25000 stay silent since the stick has not returned to
    // the middle; only after 2000 does -25000 fire again.
    StickArrows stick;
    const auto x = SDL_CONTROLLER_AXIS_LEFTX;
    const auto y = SDL_CONTROLLER_AXIS_LEFTY;
    struct Step {
        int axis;
        int value;
        std::optional<KeyPress> key;
    } steps[] = {
        {x, 15000, std::nullopt},             // leaning, not pushed
        {x, 30000, KeyPress{PlayKey::right}}, //
        {x, 32767, std::nullopt},             // still held: no repeat
        {x, 15000, std::nullopt},             // eased, not yet back
        {x, 25000, std::nullopt},             //
        {x, 2000, std::nullopt},              // back near the middle
        {x, -25000, KeyPress{PlayKey::left}}, //
        {y, -32768, KeyPress{PlayKey::up}},   // the other axis on its own; y grows down
        {y, 0, std::nullopt},                 //
        {y, 21000, KeyPress{PlayKey::down}},  //
        {SDL_CONTROLLER_AXIS_RIGHTX, 32767, std::nullopt},
    };
    int i = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(stick.move(s.axis, s.value), s.key) << "step " << i++;
    }
}

/// Three stops in a row at x = 0, 10, 20 (y = 0); the first picks up.
class Row : public CursorStops {
public:
    std::string_view typeName() const override { return "Row"; }
    std::vector<Stop> stops() const override { return {{{0, 0}, true}, {{10, 0}, false}, {{20, 0}, false}}; }
};

/// What the fixed steps saw of the pointer: its world point and whether it was held.
class StepLog : public Component {
public:
    std::string_view typeName() const override { return "StepLog"; }
    struct Seen {
        Vec2 at;
        bool held;
    };
    std::vector<Seen> seen;

protected:
    // Runs per fixed step, not per frame, so a pointer state that comes and goes between two steps
    // leaves no entry here.
    void onFixedStep() override { seen.push_back({world().pointerWorld(), world().pointer().held}); }
};

TEST(KeyCursor, ACarriedDropWaitsUntilAFixedStepSawTheMoveEvenWhenKeysComeInOneBatch) {
    World world;
    world.createObject("Row").addComponent<Row>();
    StepLog& log = world.createObject("Log").addComponent<StepLog>();
    // The router gets an empty element list, so no UI can catch the presses.
    PointerRouter router(world, [] { return std::vector<UiNode>{}; });
    KeyCursor keys;
    // Frames of half a fixed step: every second frame runs none.
    const auto frame = [&] {
        // The order is the contract under test: due input goes out before the world runs, and the
        // router hears afterwards that the frame ran.
        router.beginEvents();
        keys.sendDue(world, router);
        world.frame(World::fixedDeltaTime / 2);
        router.frameRan();
    };
    frame();
    keys.press(world, router, {}, {PlayKey::right}); // shows the cursor on the first stop
    keys.press(world, router, {}, {PlayKey::select});
    ASSERT_TRUE(keys.carrying());
    // Faster than the frames: moved on and dropped before the world saw anything.
    keys.press(world, router, {}, {PlayKey::right});
    keys.press(world, router, {}, {PlayKey::right});
    keys.press(world, router, {}, {PlayKey::select});
    EXPECT_FALSE(keys.carrying());
    // The cursor itself is already at the last stop, although no frame has run since the keys came
    // in.
    EXPECT_EQ(keys.cursor(), (Vec2{20, 0}));
    // Bounded, so input that never drains fails the idle check below instead of hanging the test.
    for (int i = 0; i < 20 && !keys.idle(); ++i) {
        frame();
    }
    // Two half steps make one whole fixed step, so the log gets an entry after the last input went
    // out.
    frame();
    frame();
    ASSERT_TRUE(keys.idle());
    // The x > 0 condition passes over entries with the pointer up at the first stop, which would
    // otherwise be taken for the drop.
    const auto released = std::find_if(log.seen.begin(), log.seen.end(),
                                       [](const StepLog::Seen& s) { return !s.held && s.at.x > 0; });
    ASSERT_NE(released, log.seen.end());
    bool sawEachStopHeld[2] = {false, false};
    // Only entries before the release count, so seeing a stop after the drop cannot satisfy the
    // checks.
    for (auto it = log.seen.begin(); it != released; ++it) {
        sawEachStopHeld[0] = sawEachStopHeld[0] || (it->held && it->at == Vec2{10, 0});
        sawEachStopHeld[1] = sawEachStopHeld[1] || (it->held && it->at == Vec2{20, 0});
    }
    EXPECT_TRUE(sawEachStopHeld[0]) << "a step saw the carried thing over the stop it passed";
    EXPECT_TRUE(sawEachStopHeld[1]) << "a step saw it over the stop it was dropped on, before the drop";
    EXPECT_EQ(released->at, (Vec2{20, 0}));
}

} // namespace
} // namespace engine::frontend
