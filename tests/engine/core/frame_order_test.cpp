/*
 * Runs a World through one 21 ms frame in which the numbered steps leave their lines in a shared
 * journal, then compares the journal with the expected sequence. Recorder components append their
 * callbacks; hooks, a pointer press, a task, a delayed call, a removal and a scene load supply the
 * rest. A first, shorter frame gets the scene's active objects past their first-active callbacks.
 * The requests for the second frame are then set up, and the journal is cleared last, so what
 * remains belongs to the measured frame.
 */
#include "engine/core/camera.h"
#include "engine/core/operations.h"
#include "engine/physics/physics2d.h"
#include "tests/engine/core/recorder.h"

#include <gtest/gtest.h>

using engine::GameObject;
using engine::World;
using test::Recorder;

namespace {

// Presses wake the object named "woken".
class Waker : public Recorder {
public:
    using Recorder::Recorder;

protected:
    void onPointerPressed() override {
        Recorder::onPointerPressed();
        GameObject* woken = nullptr;
        // findByName passes over inactive objects, so the sleeping one is looked up by visiting
        // them all. Without a match the pointer stays null, hence the scene must contain a
        // "woken".
        world().forEachObject([&](GameObject& o) { woken = o.name() == "woken" ? &o : woken; });
        woken->setActive(true);
    }
};

// In its next frame callback, asks for the removal of "doomed" and the load of scene 1.
class Director : public Recorder {
public:
    explicit Director(std::vector<std::string>& journal) : Recorder(journal, true) {
        bindOperations(operations);
    }
    static const engine::Operations<Director> operations;

    bool armed = false;

    void Ping() { note("Ping"); }

    engine::Task noteNextFrame() {
        co_await engine::nextFrame();
        note("task resumed");
    }

protected:
    void onFrame() override {
        Recorder::onFrame();
        // The exchange clears the flag as it reads it, so the requests are made once. Both are
        // deferred: the journal shows their effects after the resumed task and the delayed call.
        if (std::exchange(armed, false)) {
            world().remove(*world().findByName("doomed"));
            world().loadScene(1);
        }
    }
};

const engine::Operations<Director> Director::operations{{"Ping", &Director::Ping}};

// Kept objects stay out of the unload, which is why the load of scene 1 adds no disabled lines for
// them.
GameObject& keptRecorder(World& world, std::vector<std::string>& journal, const char* name, engine::Vec3 at) {
    GameObject& o = world.createObject(name);
    o.setPosition(at);
    o.addComponent<Recorder>(journal);
    world.keepAcrossLoads(o);
    return o;
}

} // namespace

// One frame in which every step has something to do, against the order written on World; the
// comments give the steps of that list.
TEST(WorldFrameOrder, OneFrameRunsEveryStepInTheWrittenOrder) {
    World world;
    std::vector<std::string> journal;
    world.setPhysics(std::make_unique<engine::Physics2D>());
    world.setViewport(800, 800);
    world.registerScene(0, "first", [&](World& w) {
        GameObject& camera = w.createObject("camera");
        camera.setPosition({0, 0, -10});
        camera.addComponent<engine::Camera>().orthographicSize = 10;
        w.keepAcrossLoads(camera);
        keptRecorder(w, journal, "box", {0, 0, 0}).addComponent<engine::Collider>().isStatic = true;
        // Three units from the box at first, so that the contact begins in the measured frame,
        // after the move to the origin.
        keptRecorder(w, journal, "mover", {-3, 0, 0}).addComponent<engine::Collider>();
        GameObject& button = w.createObject("button");
        button.setPosition({5, 5, 0});
        button.addComponent<Waker>(journal);
        button.addComponent<engine::Collider>().isStatic = true;
        w.keepAcrossLoads(button);
        // Switched off while the scene is still being built, it gets its created callback when the
        // press activates it.
        keptRecorder(w, journal, "woken", {0, 0, 0}).setActive(false);
        w.createObject("clock").addComponent<Director>(journal);
        w.createObject("doomed").addComponent<Recorder>(journal);
    });
    world.registerScene(1, "second",
                        [&](World& w) { w.createObject("next").addComponent<Recorder>(journal); });
    world.startScene(0);
    world.frame(test::frame60);

    const engine::Subscription pre = world.addPreFrameHook([&] {
        journal.push_back("pre-frame hook: frame " + std::to_string(world.frameCount()) +
                          (world.pointer().wentDown ? ", pointer went down" : ""));
    });
    const engine::Subscription post = world.addPostFrameHook([&] { journal.push_back("post-frame hook"); });
    const engine::Subscription settle = world.addSettleHook([&] { journal.push_back("settle hook"); });
    keptRecorder(world, journal, "fresh", {9, -9, 0});
    world.findByName("mover")->setPosition({0, 0, 0});
    world.setPointer(world.mainCamera()->worldToScreen({5, 5}), true);
    auto& clock = *world.findByName("clock")->getComponent<Director>();
    clock.startTask(clock.noteNextFrame());
    // A delay of zero falls due in the coming frame.
    clock.invokeLater("Ping", 0);
    clock.armed = true;
    journal.clear();

    // The earlier 1/60 s and these 21 ms add up to about 37.7 ms: past one fixed step of 20 ms,
    // short of a second.
    world.frame(0.021); // one fixed step is due
    EXPECT_EQ(journal, (std::vector<std::string>{
                           "pre-frame hook: frame 2, pointer went down",                    // 1, 2
                           "fresh first active",                                            // 3
                           "clock fixed", "box contact mover", "mover contact box",         // 4
                           "button pressed", "woken created", "woken enabled",              // 5
                           "woken first active",                                            // 6
                           "clock frame",                                                   // 7
                           "clock task resumed",                                            // 8
                           "clock Ping",                                                    // 9
                           "doomed disabled",                                               // 10
                           "clock disabled", "settle hook", "next created", "next enabled", // 11
                           "post-frame hook",                                               // 12
                       }));
}
