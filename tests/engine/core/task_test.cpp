/*
 * Tests coroutine tasks that a component starts and the world resumes frame by frame. The fixture
 * makes a single owner object, and the tasks add lines to steps, which shows how far they got.
 * Counted shows whether their frames were destroyed. Time advances only through world.frame, so
 * the tests are deterministic.
 */
#include "engine/core/world.h"
#include "tests/engine/core/recorder.h"

#include <gtest/gtest.h>

using engine::GameObject;
using engine::Task;
using engine::World;

namespace {

// Counts live instances, so a test can prove that an ended task's frame (and its locals) is freed.
struct Counted {
    static inline int alive = 0;
    Counted() { ++alive; }
    // Copies must count too, since each one is destroyed later and lowers the number. Declaring
    // this constructor also rules out an implicit move, so moves are counted as copies.
    Counted(const Counted&) { ++alive; }
    ~Counted() { --alive; }
};

struct Owner : engine::Component {
    std::string_view typeName() const override { return "Owner"; }
};

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter is static and shared by the tests, so each one starts it from zero.
        Counted::alive = 0;
        world.registerScene(0, "s", [](World& w) {
            GameObject& o = w.createObject("owner");
            o.addComponent<Owner>();
        });
        world.startScene(0);
        world.frame(test::frame60);
        owner = world.findByName("owner")->getComponent<Owner>();
    }
    void runSeconds(double seconds) {
        // Adding 0.5 before the cast rounds to the nearest frame, so 0.95 seconds gives 57 frames
        // even if the product falls slightly short.
        const int frames = static_cast<int>(seconds * 60 + 0.5);
        for (int i = 0; i < frames; ++i) {
            world.frame(test::frame60);
        }
    }

    World world;
    Owner* owner = nullptr;
    std::vector<std::string> steps;
};

// The name is taken by value because the coroutine keeps its parameters across the wait, when the
// caller's temporary is gone. steps is a reference, so the list must live as long as the task.
Task waitThenNote(std::vector<std::string>& steps, double seconds, std::string name) {
    Counted guard;
    steps.push_back(name + " start");
    co_await engine::waitSeconds(seconds);
    steps.push_back(name + " done");
}

} // namespace

TEST_F(TaskTest, ASecondsWaitResumesAfterThatMuchGameTimeAndHoldsAtTimeScaleZero) {
    owner->startTask(waitThenNote(steps, 2.0, "t"));
    EXPECT_EQ(steps, (std::vector<std::string>{"t start"})) << "a task runs at once up to its first wait";
    runSeconds(1.0);
    world.setTimeScale(0);
    runSeconds(5.0);
    EXPECT_EQ(steps.size(), 1u) << "no game time passes at time scale 0";
    world.setTimeScale(1);
    // Brings the game time to 1.95 seconds, just short of the wait; the 0.1 that follows passes
    // 2.0.
    runSeconds(0.95);
    EXPECT_EQ(steps.size(), 1u);
    runSeconds(0.1);
    EXPECT_EQ(steps, (std::vector<std::string>{"t start", "t done"}));
    EXPECT_EQ(Counted::alive, 0);
}

TEST_F(TaskTest, TwoTasksOfOneOwnerAreIndependent) {
    owner->startTask(waitThenNote(steps, 1.0, "short"));
    owner->startTask(waitThenNote(steps, 2.0, "long"));
    runSeconds(1.05);
    EXPECT_EQ(steps, (std::vector<std::string>{"short start", "long start", "short done"}));
    runSeconds(1.0);
    EXPECT_EQ(steps.back(), "long done");
}

TEST_F(TaskTest, EndsSilentlyWhenItsOwnerIsRemovedOrDeactivated) {
    owner->startTask(waitThenNote(steps, 1.0, "removed"));
    EXPECT_EQ(Counted::alive, 1);
    world.remove(owner->object());
    // The owner pointer must not be used after this frame, so the second half works with a new
    // object.
    world.frame(test::frame60);
    EXPECT_EQ(Counted::alive, 0) << "the frame is destroyed at the removal";

    GameObject& other = world.createObject("other");
    auto& second = other.addComponent<Owner>();
    second.startTask(waitThenNote(steps, 1.0, "deactivated"));
    other.setActive(false);
    EXPECT_EQ(Counted::alive, 0) << "deactivation ends the task at once";
    // Activating the object again and waiting past the full second shows that an ended task does
    // not resume.
    other.setActive(true);
    runSeconds(2.0);
    EXPECT_EQ(steps, (std::vector<std::string>{"removed start", "deactivated start"}));
}

TEST_F(TaskTest, WaitsForAConditionTheNextFrameAndAnInnerTask) {
    bool flag = false;
    // The lambda captures nothing and takes its references as parameters, because captures would
    // live in the lambda object and not in the coroutine frame.
    auto task = [](std::vector<std::string>& steps, bool& flag) -> Task {
        co_await engine::nextFrame();
        steps.push_back("next frame");
        co_await engine::waitUntil([&flag] { return flag; });
        steps.push_back("condition");
        // The inner task starts within the same frame that met the condition, and the outer one
        // goes on only when it has finished.
        co_await waitThenNote(steps, 0.5, "inner");
        steps.push_back("after inner");
    };
    owner->startTask(task(steps, flag));
    EXPECT_TRUE(steps.empty());
    world.frame(test::frame60);
    EXPECT_EQ(steps, (std::vector<std::string>{"next frame"}));
    runSeconds(1.0);
    EXPECT_EQ(steps.size(), 1u);
    flag = true;
    world.frame(test::frame60);
    EXPECT_EQ(steps, (std::vector<std::string>{"next frame", "condition", "inner start"}));
    runSeconds(0.6);
    EXPECT_EQ(steps.back(), "after inner");
    EXPECT_EQ(Counted::alive, 0);
}

TEST_F(TaskTest, ATaskThatDeactivatesItsOwnObjectStopsAtItsNextWait) {
    auto task = [](std::vector<std::string>& steps, GameObject& self) -> Task {
        Counted guard;
        co_await engine::nextFrame();
        // The task is running at this point, so its frame cannot be destroyed yet: the next line
        // still executes, and the following wait is where it ends.
        self.setActive(false);
        steps.push_back("went on after deactivating");
        co_await engine::nextFrame();
        steps.push_back("never");
    };
    owner->startTask(task(steps, owner->object()));
    world.frame(test::frame60);
    // The second frame would resume the task if it were still waiting.
    world.frame(test::frame60);
    EXPECT_EQ(steps, (std::vector<std::string>{"went on after deactivating"}));
    EXPECT_EQ(Counted::alive, 0);
}
