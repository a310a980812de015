/*
 * Checks how the camera is fitted to a board and how often an idle cat rolls for its animation.
 * The fitting tests save a board or register a scene of their own, run one frame, then read the
 * main camera. The idle tests share IdleWorld, which holds a runtime with an empty scene and moves
 * its clock forward in small frames, so that rolls can be tied to exact world times.
 */
#include "engine/core/camera.h"
#include "game/board/camera_fit.h"
#include "game/board/idle_animation.h"
#include "tests/game/game_session.h"

#include <gtest/gtest.h>

namespace game::test {
namespace {

struct Framing {
    int width;
    int height;
    engine::Vec3 position;
    float size;
};

// Cells lie 2 apart from 0, so a width of 6 has columns 0, 2, 4 with centre 2, and a height of 8
// has rows 0 to 6 with centre 3. The size is the width plus 0.9; 8x10 and 8x8 share 8.9, which
// shows that the height plays no part.
TEST(CameraFit, FramesTheCellsOfEveryBoardSizeWithTheSizeFromTheWidth) {
    const Framing cases[] = {{6, 8, {2, 3, -10}, 6.9f},
                             {8, 10, {3, 4, -10}, 8.9f},
                             {8, 8, {3, 3, -10}, 8.9f},
                             {14, 18, {6, 8, -10}, 14.9f}};
    for (const Framing& c : cases) {
        TempFolder dir;
        SaveDataa record;
        record.boardwidth = c.width;
        record.boardheight = c.height;
        record.catsOnBoard.assign(static_cast<std::size_t>(cellCount(c.width, c.height)), std::string("0"));
        writeBoard(dir.path(), record);
        GameSession game(dir.path());
        game.run("frames 1");
        engine::Camera* camera = game.world().mainCamera();
        EXPECT_EQ(camera->object().position(), c.position) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(camera->orthographicSize, c.size);
    }
}

TEST(CameraFit, SceneWithoutABoardLeavesTheCamera) {
    app::RuntimeOptions options;
    TempFolder dir;
    options.dataDirectory = dir.path();
    options.registerGame = [](engine::World& world) {
        world.registerScene(0, "NoBoard", [](engine::World& w) {
            engine::GameObject& camera = w.createObject("Camera");
            camera.setPosition({1, 1, -10});
            camera.addComponent<engine::Camera>().orthographicSize = 3;
            camera.addComponent<CameraScalar>();
        });
    };
    auto runtime = app::Runtime::create(options);
    ASSERT_TRUE(runtime.ok());
    (*runtime)->frame(1.0 / 60);
    engine::Camera* camera = (*runtime)->world().mainCamera();
    EXPECT_EQ(camera->object().position(), (engine::Vec3{1, 1, -10}));
    EXPECT_FLOAT_EQ(camera->orthographicSize, 3);
}

// A lone idle-animated object in a world advanced by frames of chosen lengths.
class IdleWorld {
public:
    IdleWorld() {
        options.dataDirectory = dir.path();
        options.registerGame = [](engine::World& world) {
            world.registerScene(0, "Idle", [](engine::World&) {});
        };
        auto created = app::Runtime::create(options);
        EXPECT_TRUE(created.ok());
        runtime = std::move(*created);
    }
    CatAnimController& addCat() {
        engine::GameObject& cat = runtime->world().createObject("cat");
        cat.addComponent<engine::Animator>();
        return cat.addComponent<CatAnimController>();
    }
    // Steps are at most 0.1 s and the last is cut to land on `seconds`. The 1e-9 margin stops a
    // rounding remainder from adding one more tiny frame. World time has to move, or the loop does
    // not end.
    void advanceTo(double seconds) {
        while (runtime->world().time() + 1e-9 < seconds) {
            const double left = seconds - runtime->world().time();
            runtime->frame(std::min(left, 0.1));
        }
    }

    // Declared before the runtime so that it is destroyed after it.
    TempFolder dir;
    app::RuntimeOptions options;
    std::unique_ptr<app::Runtime> runtime;
};

TEST(CatIdleAnimation, RollsOncePerWholeSecondFromTheFirstFrameAtOrAfterIt) {
    IdleWorld idle;
    idle.advanceTo(10.0);
    CatAnimController& cat = idle.addCat();
    // After a roll the next one is due at the following whole second: 10.2 and 10.9 both wait for
    // 11, and 11.0 itself already moves on to 12.
    const std::pair<double, int> frames[] = {{10.2, 11}, {10.9, 11}, {11.0, 12}, {16.5, 17}};
    for (const auto& [time, next] : frames) {
        idle.advanceTo(time);
        EXPECT_EQ(cat.nextUpdate, next) << "at " << time;
    }
}

TEST(CatIdleAnimation, NoRollsWhileTimeIsFrozen) {
    IdleWorld idle;
    idle.advanceTo(3.5);
    CatAnimController& cat = idle.addCat();
    idle.runtime->frame(0.1);
    EXPECT_EQ(cat.nextUpdate, 4);
    idle.runtime->world().setTimeScale(0);
    for (int i = 0; i < 100; ++i) {
        // Calls frame directly, since advanceTo would wait on a clock that stands still.
        idle.runtime->frame(0.1);
    }
    EXPECT_EQ(cat.nextUpdate, 4);
}

TEST(CatIdleAnimation, PlaysTheIdleStateOnAboutOneRollInFive) {
    IdleWorld idle;
    CatAnimController& cat = idle.addCat();
    engine::Animator& animator = *cat.object().getComponent<engine::Animator>();
    int played = 0;
    for (int second = 1; second <= 1000; ++second) {
        // Clears the state, so an animation begun in an earlier second is not counted again.
        animator.play("none");
        idle.advanceTo(second);
        played += animator.state() == "firstAnim" && animator.playing() ? 1 : 0;
    }
    // About 1000 rolls at one in five give 200 plays with a standard deviation near 13, so the
    // bounds leave over four deviations on either side.
    EXPECT_GT(played, 140);
    EXPECT_LT(played, 260);
}

} // namespace
} // namespace game::test
