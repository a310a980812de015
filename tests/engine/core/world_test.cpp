/*
 * Covers the World's object life cycle, removals, scene loads, delayed calls, time scaling, pass
 * order, lookup by type and hooks. Tests register scene builders, start a scene, advance it with
 * frame() and compare a shared journal that Recorder components and hooks append to. Creation,
 * activation and deactivation during play call back at once, while removals and scene loads wait
 * for the end of a frame. For that reason many tests run one frame to get past the first-active
 * callbacks, clear the journal, make a change and then run another frame.
 */
#include "engine/core/operations.h"
#include "engine/core/world.h"
#include "tests/engine/core/recorder.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <utility>

using engine::GameObject;
using engine::World;
using test::Recorder;

namespace {

// The word is matched anywhere in a line, so an object name containing it would drop the line too.
// Filtering "disabled" still keeps "a enabled".
std::vector<std::string> without(const std::vector<std::string>& journal, const std::string& word) {
    std::vector<std::string> out;
    for (const auto& line : journal) {
        if (line.find(word) == std::string::npos) {
            out.push_back(line);
        }
    }
    return out;
}

} // namespace

TEST(WorldLifecycle, SceneObjectsGetCallbacksInTheDocumentedOrder) {
    World world;
    std::vector<std::string> journal;
    world.registerScene(0, "s", [&](World& w) {
        GameObject& a = w.createObject("a");
        a.addComponent<Recorder>(journal, true);
        GameObject& b = w.createObject("b", &a);
        b.addComponent<Recorder>(journal, true);
        // Comes before the created callbacks of a and b in the result: during a build, the
        // callbacks wait until the builder has returned.
        journal.push_back("built");
    });
    world.startScene(0);
    world.frame(0.021); // one fixed step is due
    // Created and enabled come in pairs, object by object, whereas first-active, fixed and frame
    // are separate passes over both objects, with a first because it was made first.
    EXPECT_EQ(journal, (std::vector<std::string>{"built", "a created", "a enabled", "b created", "b enabled",
                                                 "a first active", "b first active", "a fixed", "b fixed",
                                                 "a frame", "b frame"}));
}

TEST(WorldLifecycle, CopiesMadeDuringPlayAreCreatedAtOnceAndStartNextFrame) {
    World world;
    std::vector<std::string> journal;
    engine::Template tmpl("copy", [&](GameObject& o) { o.addComponent<Recorder>(journal, true); });
    world.registerScene(0, "s", [](World& w) { w.createObject("root"); });
    world.startScene(0);
    world.frame(test::frame60);

    GameObject& parent = *world.findByName("root");
    parent.setPosition({1, 1, 0});
    GameObject& copy = world.instantiate(tmpl, {5, 6, 0}, &parent);
    EXPECT_EQ(journal, (std::vector<std::string>{"copy created", "copy enabled"}));
    EXPECT_EQ(copy.position(), (engine::Vec3{5, 6, 0}));
    // The position given to instantiate is in world space: under a parent at (1, 1, 0), (5, 6, 0)
    // becomes (4, 5, 0) locally.
    EXPECT_EQ(copy.localPosition(), (engine::Vec3{4, 5, 0}));
    journal.clear();
    world.frame(0.021);
    EXPECT_EQ(journal, (std::vector<std::string>{"copy first active", "copy fixed", "copy frame"}));
}

TEST(WorldLifecycle, DeactivatingAParentDisablesChildrenAndReactivatingEnablesThem) {
    World world;
    std::vector<std::string> journal;
    world.registerScene(0, "s", [&](World& w) {
        GameObject& p = w.createObject("p");
        p.addComponent<Recorder>(journal);
        GameObject& c = w.createObject("c", &p);
        c.addComponent<Recorder>(journal);
        GameObject& hidden = w.createObject("hidden", &p);
        // Inactive before its component is added, so that component gets no created callback until
        // its first activation below.
        hidden.setActive(false);
        hidden.addComponent<Recorder>(journal);
    });
    world.startScene(0);
    world.frame(test::frame60);
    journal.clear();

    GameObject& p = *world.findByName("p");
    p.setActive(false);
    EXPECT_EQ(journal, (std::vector<std::string>{"p disabled", "c disabled"}));
    // The child's own flag is still set; findByName goes by activity through the hierarchy, so an
    // inactive parent hides it.
    EXPECT_FALSE(world.findByName("c"));
    const int framesBefore = p.getComponent<Recorder>()->frames;
    world.frame(test::frame60);
    EXPECT_EQ(p.getComponent<Recorder>()->frames, framesBefore);

    journal.clear();
    p.setActive(true);
    // "hidden" is absent from both lists because its own flag is off, whatever its parent does. No
    // second created line appears for p and c: that callback comes once.
    EXPECT_EQ(journal, (std::vector<std::string>{"p enabled", "c enabled"}));
    journal.clear();
    GameObject* hidden = nullptr;
    world.forEachObject([&](GameObject& o) {
        if (o.name() == "hidden") {
            hidden = &o;
        }
    });
    ASSERT_NE(hidden, nullptr);
    hidden->setActive(true); // first activation: created, then enabled; first active next frame
    world.frame(test::frame60);
    EXPECT_EQ(journal, (std::vector<std::string>{"hidden created", "hidden enabled", "hidden first active"}));
}

TEST(WorldRemoval, TakesEffectAtTheEndOfTheFrameAndStopsCallbacks) {
    World world;
    std::vector<std::string> journal;
    world.registerScene(0, "s", [&](World& w) {
        GameObject& doomed = w.createObject("doomed");
        doomed.addComponent<Recorder>(journal);
        w.createObject("child", &doomed).addComponent<Recorder>(journal);
    });
    world.startScene(0);
    world.frame(test::frame60);
    GameObject& doomed = *world.findByName("doomed");
    // Handles are taken now since the references can't be used once the removal is carried out; a
    // handle can still be asked whether its object lives.
    const engine::ObjectHandle handle = doomed.handle();
    const engine::ObjectHandle child = world.findByName("child")->handle();
    journal.clear();

    world.remove(doomed);
    EXPECT_TRUE(handle.alive()) << "still visible to code until the end of the frame";
    EXPECT_TRUE(doomed.removalPending());
    world.frame(test::frame60);
    EXPECT_FALSE(handle.alive());
    EXPECT_FALSE(child.alive());
    EXPECT_EQ(journal, (std::vector<std::string>{"doomed disabled", "child disabled"}));
    journal.clear();
    world.frame(test::frame60);
    EXPECT_TRUE(journal.empty());
}

// The world keeps the components' order and activity in lists of its own; removals in any order,
// objects made between them, a move under an inactive parent and back, and components that start
// late must leave every pass seeing exactly the live, active ones, first-active in creation order.
TEST(WorldRemoval, PassesSeeOnlyLiveActiveComponentsAfterRemovalsMovesAndLateStarts) {
    World world;
    std::vector<std::string> journal;
    world.registerScene(0, "s", [&](World& w) {
        for (const char* name : {"a", "b", "c", "d"}) {
            w.createObject(name).addComponent<Recorder>(journal);
        }
        w.createObject("shelf").setActive(false);
        GameObject& late = w.createObject("late");
        late.setActive(false);
        late.addComponent<Recorder>(journal);
    });
    world.startScene(0);
    world.frame(test::frame60);
    // Works for active objects: for others findByName returns null, and there is no component to
    // read from.
    auto frames = [&](const char* name) { return world.findByName(name)->getComponent<Recorder>()->frames; };

    world.remove(*world.findByName("a"));
    world.frame(test::frame60);
    world.createObject("e").addComponent<Recorder>(journal);
    world.remove(*world.findByName("d"));
    world.frame(test::frame60);
    EXPECT_FALSE(world.findByName("a"));
    EXPECT_FALSE(world.findByName("d"));
    // b and c have run in all three frames; e was made after the second and has run in one.
    EXPECT_EQ(frames("b"), 3);
    EXPECT_EQ(frames("c"), 3);
    EXPECT_EQ(frames("e"), 1);

    GameObject* shelf = nullptr;
    world.forEachObject([&](GameObject& o) { shelf = o.name() == "shelf" ? &o : shelf; });
    ASSERT_NE(shelf, nullptr);
    GameObject& b = *world.findByName("b");
    b.setParent(shelf);
    EXPECT_FALSE(b.activeInHierarchy());
    world.frame(test::frame60);
    EXPECT_EQ(b.getComponent<Recorder>()->frames, 3) << "no frame under an inactive parent";
    // A null parent moves b back to the top level, where its own flag, never cleared, makes it
    // active again.
    b.setParent(nullptr);
    EXPECT_TRUE(b.activeInHierarchy());

    GameObject* late = nullptr;
    world.forEachObject([&](GameObject& o) { late = o.name() == "late" ? &o : late; });
    ASSERT_NE(late, nullptr);
    world.createObject("f").addComponent<Recorder>(journal);
    // f exists already when late is activated, yet late starts first, as it was created earlier:
    // activation order doesn't count.
    late->setActive(true);
    journal.clear();
    world.remove(*world.findByName("c"));
    world.frame(test::frame60);
    EXPECT_EQ(b.getComponent<Recorder>()->frames, 4);
    EXPECT_EQ(without(journal, "disabled"),
              (std::vector<std::string>{"late first active", "f first active"}));
}

TEST(WorldScenes, LoadRequestedDuringAFrameHappensAtItsEndAndKeptObjectsSurvive) {
    World world;
    std::vector<std::string> journal;
    world.registerScene(0, "first", [&](World& w) {
        GameObject& kept = w.createObject("kept");
        kept.addComponent<Recorder>(journal);
        w.keepAcrossLoads(kept);
        w.createObject("local").addComponent<Recorder>(journal);
    });
    world.registerScene(1, "second",
                        [&](World& w) { w.createObject("fresh").addComponent<Recorder>(journal); });
    world.startScene(0);
    world.frame(test::frame60);
    journal.clear();

    auto load = world.loadSceneAsync(1);
    EXPECT_FALSE(load->done());
    EXPECT_EQ(world.activeSceneIndex(), 0) << "nothing changes before the end of the frame";
    EXPECT_NE(world.findByName("local"), nullptr);
    world.frame(test::frame60);
    EXPECT_TRUE(load->done());
    EXPECT_EQ(world.activeSceneIndex(), 1);
    EXPECT_EQ(world.findByName("local"), nullptr);
    EXPECT_NE(world.findByName("kept"), nullptr);
    // kept leaves no line since it isn't unloaded, and fresh has no first-active line yet: it was
    // built at the end of the frame and starts in the next.
    EXPECT_EQ(without(journal, "frame"),
              (std::vector<std::string>{"local disabled", "fresh created", "fresh enabled"}));
}

namespace {

struct Caller : engine::Component {
    // The binding lets invokeLater find Ping by its name; the counter is the caller's variable,
    // held by reference, so it must be alive for as long as Ping may run.
    explicit Caller(int& calls) : calls(calls) { bindOperations(operations); }
    static const engine::Operations<Caller> operations;
    std::string_view typeName() const override { return "Caller"; }
    void Ping() { ++calls; }
    int& calls;
};

const engine::Operations<Caller> Caller::operations{{"Ping", &Caller::Ping}};

} // namespace

TEST(WorldDelayedCalls, RunOnceAfterTheirDelayAndTwiceWhenScheduledTwice) {
    World world;
    int calls = 0;
    world.registerScene(0, "s", [](World& w) { w.createObject("o"); });
    world.startScene(0);
    auto& caller = world.findByName("o")->addComponent<Caller>(calls);

    caller.invokeLater("Ping", 1.0);
    // 59 frames make about 0.983 s, just short of the delay.
    for (int i = 0; i < 59; ++i) {
        world.frame(test::frame60);
    }
    EXPECT_EQ(calls, 0);
    // Two frames instead of one, because sixty rounded sixtieths may add up to slightly less than
    // 1.0.
    world.frame(test::frame60);
    world.frame(test::frame60);
    EXPECT_EQ(calls, 1);
    for (int i = 0; i < 120; ++i) {
        world.frame(test::frame60);
    }
    EXPECT_EQ(calls, 1) << "a delayed call runs once";

    caller.invokeLater("Ping", 0.5);
    caller.invokeLater("Ping", 0.5);
    // 40 frames are about 0.67 s, past both delays; the two identical requests aren't merged, so
    // the count goes from 1 to 3.
    for (int i = 0; i < 40; ++i) {
        world.frame(test::frame60);
    }
    EXPECT_EQ(calls, 3);
}

TEST(WorldTime, TimeScaleScalesGameTimeAndFixedSteps) {
    World world;
    std::vector<std::string> journal;
    world.registerScene(0, "s", [&](World& w) { w.createObject("o").addComponent<Recorder>(journal); });
    world.startScene(0);
    auto* recorder = world.findByName("o")->getComponent<Recorder>();
    for (int i = 0; i < 60; ++i) {
        world.frame(test::frame60);
    }
    EXPECT_NEAR(world.time(), 1.0, 1e-6);
    // One second of game time holds 50 fixed steps, hence a step of 20 ms.
    EXPECT_EQ(recorder->fixedSteps, 50);
    // At scale zero a frame adds nothing to game time, so no fixed step falls due, but the frame
    // callbacks continue.
    world.setTimeScale(0);
    for (int i = 0; i < 60; ++i) {
        world.frame(test::frame60);
    }
    EXPECT_NEAR(world.time(), 1.0, 1e-6);
    EXPECT_EQ(recorder->fixedSteps, 50);
    EXPECT_EQ(recorder->frames, 120) << "frames go on while game time stands still";
}

namespace {

using Action = std::function<void(World&, std::vector<std::string>& journal)>;

// Runs an action on the world in its frame callback, after noting the frame.
class Actor : public Recorder {
public:
    // Passing true makes the base note frame and fixed callbacks too. The journal reference is
    // kept here as well so that an action can give it to components it adds.
    Actor(std::vector<std::string>& journal, Action action)
        : Recorder(journal, true), m_journal(journal), m_action(std::move(action)) {}

    bool armed = false;

protected:
    void onFrame() override {
        Recorder::onFrame();
        // Cleared before the action runs, so the action happens in one frame. Recorder has noted
        // this frame already, which is why c's line stays even when c deactivates itself.
        if (std::exchange(armed, false)) {
            m_action(world(), m_journal);
        }
    }

private:
    std::vector<std::string>& m_journal;
    Action m_action;
};

// Finds inactive objects too, unlike findByName. The name must exist, because the result is
// returned as a reference; among equal names the last one visited wins.
GameObject& anyObject(World& world, std::string_view name) {
    GameObject* found = nullptr;
    world.forEachObject([&](GameObject& o) { found = o.name() == name ? &o : found; });
    return *found;
}

} // namespace

// The frame pass walks the active components in creation order while a callback changes them:
// "c" acts in its frame on objects made before it ("v", "w", "b") and after it ("d", "x").
TEST(WorldActiveComponents, AFramePassSeesChangesMadeDuringItInCreationOrder) {
    struct Case {
        const char* what;
        Action action;
        std::vector<std::string> frames;
    };
    const std::vector<std::string> all{"a frame", "b frame", "c frame", "d frame", "e frame"};
    const std::vector<std::string> withoutD{"a frame", "b frame", "c frame", "e frame"};
    // Changes to d take hold in the running pass because d comes after c. That includes removal:
    // the object lives until the end of the frame, but its frame callback is no longer called.
    const Case cases[] = {
        {"c deactivates itself", [](World& w, auto&) { anyObject(w, "c").setActive(false); }, all},
        {"c deactivates d", [](World& w, auto&) { anyObject(w, "d").setActive(false); }, withoutD},
        {"c disables d's component",
         [](World& w, auto&) { anyObject(w, "d").getComponent<Recorder>()->setEnabled(false); }, withoutD},
        {"c moves d under an inactive parent",
         [](World& w, auto&) { anyObject(w, "d").setParent(&anyObject(w, "shelf")); }, withoutD},
        {"c removes d", [](World& w, auto&) { w.remove(anyObject(w, "d")); }, withoutD},
        {"c turns b and d off and on",
         [](World& w, auto&) {
             // b has had its callback and must not get a second; d, still ahead, must not lose its
             // own by being off for a moment.
             for (const char* name : {"b", "d"}) {
                 anyObject(w, name).setActive(false);
                 anyObject(w, name).setActive(true);
             }
         },
         all},
        {"c activates v, made first and never active yet, w, made next, and x, made last",
         [](World& w, auto&) {
             // v and w come before c in creation order, so the pass has gone by them; x comes
             // after e and is reached. x started in the first frame and needs no first-active
             // callback now.
             for (const char* name : {"v", "w", "x"}) {
                 anyObject(w, name).setActive(true);
             }
         },
         {"a frame", "b frame", "c frame", "d frame", "e frame", "x frame"}},
        {"c makes a component",
         [](World& w, std::vector<std::string>& journal) {
             // Though last in creation order, the new component isn't started yet: without its
             // first-active callback it gets no frame.
             w.createObject("n").addComponent<Recorder>(journal);
         },
         all},
    };
    for (const Case& c : cases) {
        World world;
        std::vector<std::string> journal;
        world.registerScene(0, "s", [&](World& w) {
            GameObject& v = w.createObject("v");
            v.setActive(false);
            v.addComponent<Recorder>(journal, true);
            // The order of names is the creation order the cases rely on: v and w before c; d, e
            // and x after it.
            for (const char* name : {"w", "a", "b", "c", "d", "e", "x"}) {
                GameObject& o = w.createObject(name);
                if (o.name() == "c") {
                    o.addComponent<Actor>(journal, c.action);
                } else {
                    o.addComponent<Recorder>(journal, true);
                }
            }
            w.createObject("shelf").setActive(false);
        });
        world.startScene(0);
        world.frame(test::frame60); // all but v start
        anyObject(world, "w").setActive(false);
        anyObject(world, "x").setActive(false);
        anyObject(world, "c").getComponent<Actor>()->armed = true;
        journal.clear();
        world.frame(test::frame60);
        std::vector<std::string> frames;
        // Matching " frame" at the end keeps the frame callbacks and drops such lines as "x
        // enabled" or "d disabled" that the actions cause.
        std::copy_if(journal.begin(), journal.end(), std::back_inserter(frames),
                     [](const std::string& line) { return line.ends_with(" frame"); });
        EXPECT_EQ(frames, c.frames) << c.what;
    }
}

// Made or activated by a first-active callback: the pass reaches what lies ahead of it at once,
// what lies behind it next frame.
TEST(WorldActiveComponents, TheFirstActivePassStartsWhatItsCallbacksMakeAheadOfIt) {
    World world;
    std::vector<std::string> journal;
    struct Starter : Recorder {
        using Recorder::Recorder;
        void onFirstActive() override {
            Recorder::onFirstActive();
            // "behind" was made before the starter, so the pass has already gone by its place; its
            // created and enabled callbacks still run at once, within setActive.
            anyObject(world(), "behind").setActive(true);
            world().createObject("made").addComponent<Recorder>(*journal);
        }
        std::vector<std::string>* journal = nullptr;
    };
    world.registerScene(0, "s", [&](World& w) {
        GameObject& behind = w.createObject("behind");
        behind.addComponent<Recorder>(journal);
        behind.setActive(false);
        // The pointer is set while the scene is being built, before the first-active callback that
        // dereferences it can run.
        w.createObject("starter").addComponent<Starter>(journal).journal = &journal;
    });
    world.startScene(0);
    journal.clear();
    world.frame(test::frame60);
    // "behind" starts after "made" though it is older, since it was passed over; both lines come
    // from the one frame call above.
    EXPECT_EQ(without(journal, "enabled"),
              (std::vector<std::string>{"starter first active", "behind created", "made created",
                                        "made first active", "behind first active"}));
}

namespace {

struct Marker : engine::Component {
    std::string_view typeName() const override { return "Marker"; }
};

// An empty reference becomes null, so a failed lookup shows up as a failed comparison, not a
// dereference of nothing.
engine::GameObject* objectOf(const engine::Ref<Marker>& found) {
    return found ? &found->object() : nullptr;
}

} // namespace

TEST(WorldLookup, FindsTheOldestOfATypeInTheLoadedSceneOrAmongKeptObjects) {
    World world;
    world.registerScene(0, "first", [](World& w) {
        GameObject& kept = w.createObject("kept");
        kept.addComponent<Marker>();
        w.keepAcrossLoads(kept);
        w.createObject("local").addComponent<Marker>();
    });
    world.registerScene(1, "second", [](World& w) {
        GameObject& hidden = w.createObject("hidden");
        hidden.setActive(false);
        hidden.addComponent<Marker>();
    });
    EXPECT_FALSE(world.find<Marker>());
    world.startScene(0);
    const engine::Ref<Marker> kept = world.find<Marker>();
    ASSERT_EQ(objectOf(kept), world.findByName("kept")) << "the oldest wins, also after none was found";
    const engine::Ref<Marker> local = world.findByName("local")->ref<Marker>();

    world.loadScene(1);
    world.frame(test::frame60);
    EXPECT_FALSE(local) << "the unloaded scene's component is gone";
    EXPECT_EQ(world.find<Marker>(), kept) << "the kept one outlives the load and stays the oldest";

    // From here until the frame ends kept is still alive but pending removal, and find must
    // already skip it.
    world.remove(kept->object());
    ASSERT_NE(objectOf(world.find<Marker>()), nullptr);
    EXPECT_EQ(objectOf(world.find<Marker>())->name(), "hidden")
        << "a leaving object is no longer found; an inactive one is";
    world.frame(test::frame60);
    EXPECT_FALSE(kept);
    world.createObject("newer").addComponent<Marker>();
    EXPECT_EQ(objectOf(world.find<Marker>())->name(), "hidden") << "a newer one is never older";
}

TEST(WorldLookup, NeverFindsATemplatesSampleObject) {
    World world;
    engine::Template tmpl("sample", [](GameObject& o) { o.addComponent<Marker>(); });
    // The sample and its Marker must exist for the next check to mean anything, so prototype is
    // called first.
    ASSERT_NE(tmpl.prototype(world).getComponent<Marker>(), nullptr);
    EXPECT_FALSE(world.find<Marker>());
}

TEST(WorldHooks, RunAroundEachFrameAndAfterQuitUntilTheirSubscriptionGoes) {
    World world;
    std::vector<std::string> journal;
    world.registerScene(0, "s", [&](World& w) { w.createObject("o").addComponent<Recorder>(journal); });
    world.startScene(0);
    engine::Subscription pre = world.addPreFrameHook([&] { journal.push_back("pre"); });
    engine::Subscription post = world.addPostFrameHook([&] { journal.push_back("post"); });
    world.frame(test::frame60);
    // The journal isn't cleared after startScene, so created and enabled come first; pre then
    // precedes the first-active pass and post follows it.
    EXPECT_EQ(journal, (std::vector<std::string>{"o created", "o enabled", "pre", "o first active", "post"}));

    journal.clear();
    engine::Subscription moved = std::move(post);
    post = engine::Subscription(); // the moved-from one held nothing: the hook stays
    pre.reset();
    world.frame(test::frame60);
    EXPECT_EQ(journal, (std::vector<std::string>{"post"}));

    journal.clear();
    world.quitApplication();
    // Quitting runs the post-frame hooks once more, after the quit and disable callbacks, without
    // a call to frame.
    EXPECT_EQ(journal, (std::vector<std::string>{"o quit", "o disabled", "post"}));
    journal.clear();
    moved.reset();
    world.frame(test::frame60);
    EXPECT_TRUE(journal.empty());
}

// Where the runtime waits for the files being written: after the focus-lost callbacks, between
// the old scene's disable callbacks and the new scene's build, and last at quit.
TEST(WorldHooks, SettleHooksRunAfterFocusLossBetweenUnloadAndBuildAndLastAtQuit) {
    World world;
    std::vector<std::string> journal;
    world.registerScene(0, "first", [&](World& w) { w.createObject("a").addComponent<Recorder>(journal); });
    world.registerScene(1, "second", [&](World& w) { w.createObject("b").addComponent<Recorder>(journal); });
    world.startScene(0);
    engine::Subscription settle = world.addSettleHook([&] { journal.push_back("settle"); });
    engine::Subscription post = world.addPostFrameHook([&] { journal.push_back("post"); });
    world.frame(test::frame60);
    journal.clear();

    world.notifyFocus(true);
    world.notifyFocus(false);
    EXPECT_EQ(journal, (std::vector<std::string>{"a focus gained", "a focus lost", "settle"}));

    journal.clear();
    world.loadScene(1);
    world.frame(test::frame60);
    // The settle hook finds a's disable callback done and b not yet created; the post-frame hook
    // runs once the load is complete.
    EXPECT_EQ(journal, (std::vector<std::string>{"a disabled", "settle", "b created", "b enabled", "post"}));

    journal.clear();
    world.quitApplication();
    // At quit the settle hook comes after the post-frame hook, so it also covers what post-frame
    // hooks did.
    EXPECT_EQ(journal, (std::vector<std::string>{"b quit", "b disabled", "post", "settle"}));
}

TEST(WorldHooks, APassSkipsHooksRemovedDuringItAndRunsHooksAddedDuringItFromTheNextFrame) {
    World world;
    std::vector<std::string> journal;
    engine::Subscription first;
    engine::Subscription second;
    engine::Subscription added;
    // The first hook ends itself, the second and adds a third, once; its own state must outlive that.
    first = world.addPreFrameHook([&, name = std::string("first")] {
        second.reset();
        added = world.addPreFrameHook([&] { journal.push_back("added"); });
        first.reset();
        journal.push_back(name);
    });
    second = world.addPreFrameHook([&] { journal.push_back("second"); });
    world.frame(test::frame60);
    EXPECT_EQ(journal, (std::vector<std::string>{"first"}));
    world.frame(test::frame60);
    // The journal still holds the first frame's line; the second frame adds just "added", as the
    // other two hooks are gone.
    EXPECT_EQ(journal, (std::vector<std::string>{"first", "added"}));
}

TEST(WorldHooks, ASubscriptionMayOutliveItsWorld) {
    engine::Subscription kept;
    {
        // The inner scope destroys the world while the subscription is still held.
        World world;
        kept = world.addPostFrameHook([] {});
    }
    kept.reset(); // nothing left to remove; under the sanitizers this reads no freed memory
    SUCCEED();
}
