#pragma once

#include "engine/core/active_components.h"
#include "engine/core/game_object.h"
#include "engine/core/hooks.h"
#include "engine/core/random.h"
#include "engine/core/task.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace engine {

class Camera;

/// A recipe that makes an object (its components and children). `World::instantiate` makes copies;
/// `prototype` gives a never-active sample object to read a template's look (its sprite) without a copy.
class Template {
public:
    Template() = default;
    Template(std::string name, std::function<void(GameObject&)> build);

    bool valid() const { return m_data != nullptr; }
    const std::string& name() const;
    /// A never-active object built from the recipe once, kept until the last copy of this Template goes.
    GameObject& prototype(World& world) const;

private:
    friend class World;
    struct Data;
    std::shared_ptr<Data> m_data;
};

/// What physics does for the world: the step with its begun contacts, and picking under the pointer.
/// Implemented in engine/physics; the world calls it in the frame order below.
class PhysicsSystem {
public:
    virtual ~PhysicsSystem() = default;
    /// Advances one fixed step and appends the pairs of objects whose contact began during it.
    virtual void step(float seconds, std::vector<std::pair<ObjectHandle, ObjectHandle>>& begun) = 0;
    /// The topmost object whose collider contains the world point, or nullptr.
    virtual GameObject* topmostAt(Vec2 worldPoint) = 0;
};

/// The pointer as the front end or the harness reports it, in screen pixels (origin top left).
struct PointerState {
    Vec2 screen;
    bool held = false;
    bool wentDown = false; ///< the primary button went down this frame
    bool wentUp = false;   ///< it went up this frame
};

/// A scene load that finishes at the end of a frame; `done` turns true once the new scene is built.
class SceneLoad {
public:
    bool done() const { return m_done; }
    int buildIndex() const { return m_buildIndex; }

private:
    friend class World;
    int m_buildIndex = -1;
    bool m_done = false;
};

/// The runtime: owns every scene object and runs one frame at a time on the main thread.
///
/// Frame order (`frame`): the one written copy, checked step by step by
/// tests/engine/core/frame_order_test.cpp.
///   1. the frame count goes up; time advances (the real frame time, clamped to 0–1/3 s, scaled by
///      the time scale); the pointer set since the last frame is latched and its edges derived;
///   2. pre-frame hooks, in the order added;
///   3. first-active callbacks of components activated since the last frame, in creation order (one
///      made by such a callback gets its own in the same pass);
///   4. fixed steps of 0.02 s game time, as many as are due (none at time scale 0): each runs the
///      fixed-step callbacks, the physics step, then contact-begin callbacks to both objects of
///      every pair the step reported;
///   5. pointer events: a press to the topmost collider under the pointer, a release to the object
///      that got the press, wherever the pointer is;
///   6. first-active callbacks again (for components made or activated in 4–5);
///   7. frame callbacks;
///   8. tasks whose wait is over, in the order they were started;
///   9. delayed calls that are due, by due time, then in the order they were asked for;
///  10. removals take effect: disable callbacks, tasks ended, objects destroyed; removals asked for
///      meanwhile are handled in the same pass;
///  11. a requested scene load: the old scene's objects (not the kept ones) are disabled, then
///      destroyed; the settle hooks run; the new scene is built and its created and enabled
///      callbacks run;
///  12. post-frame hooks, in the order added.
/// So a removal or a load requested during a frame is seen only from the next frame on; an object
/// whose removal is pending stays readable but gets no further callbacks. Fixed-step and frame
/// callbacks go only to components that have had their first-active. Each pass walks the active
/// components in creation order: one made during a pass waits for the next (the first-active pass
/// excepted), one deactivated before its turn is skipped, one activated ahead of the pass's place
/// is called; nothing changes the scene mid-traversal.
class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // --- Objects ---------------------------------------------------------------------------------

    /// Makes an empty active object, optionally under a parent. During a scene build or a template
    /// copy its callbacks wait until the build is complete.
    GameObject& createObject(std::string name, GameObject* parent = nullptr);
    /// Makes a copy of a template at a world position, optionally under a parent (keeping the
    /// world position); its created/enabled callbacks run before this returns.
    GameObject& instantiate(const Template& tmpl, Vec3 position, GameObject* parent = nullptr);
    /// Queues the object and its children for removal at the end of this frame.
    void remove(GameObject& object);
    /// Marks the object's root to survive scene loads.
    void keepAcrossLoads(GameObject& object);

    GameObject* resolve(const ObjectHandle& handle) const;

    /// The first active object with this tag, or nullptr.
    GameObject* findWithTag(std::string_view tag) const;
    std::vector<GameObject*> findAllWithTag(std::string_view tag) const;
    /// The first active object with this name, or nullptr.
    GameObject* findByName(std::string_view name) const;

    /// The first component of type T on an active object (or on any object when includeInactive).
    template <typename T> T* findObjectOfType(bool includeInactive = false) const {
        for (Component* c : m_components) {
            if (auto* typed = componentCast<T>(c); typed != nullptr && findable(*c, includeInactive)) {
                return typed;
            }
        }
        return nullptr;
    }
    template <typename T> std::vector<T*> findObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (Component* c : m_components) {
            if (auto* typed = componentCast<T>(c); typed != nullptr && findable(*c, includeInactive)) {
                out.push_back(typed);
            }
        }
        return out;
    }
    /// How components find one another: the oldest component of type T on an object of the loaded
    /// scene or a kept one, active or not, unless the object's removal is pending. Empty when there
    /// is none; the Ref reads empty once its object is gone (removed, or its scene unloaded).
    template <typename T> Ref<T> find() const {
        FoundOfType& known = m_foundOfType[std::type_index(typeid(T))];
        const bool stillOldest = known.removals == m_removals &&
                                 (known.component != nullptr || known.sequenceLimit == m_nextSequence);
        if (!stillOldest) {
            known = {nullptr, m_removals, m_nextSequence};
            for (Component* c : m_components) {
                if (componentCast<T>(c) != nullptr && findable(*c, true) && !c->object().removalPending()) {
                    known.component = c;
                    break;
                }
            }
        }
        if (known.component == nullptr) {
            return {};
        }
        return Ref<T>(known.component->object().handle(), componentCast<T>(known.component));
    }
    /// The first component whose typeName matches (for scene controls and the harness).
    Component* findComponentByTypeName(std::string_view typeName, bool includeInactive = false) const;

    /// Visits every scene object (not prototypes), roots in creation order, children depth first.
    void forEachObject(const std::function<void(GameObject&)>& visit) const;

    // --- Scenes ----------------------------------------------------------------------------------

    using SceneBuilder = std::function<void(World&)>;
    void registerScene(int buildIndex, std::string name, SceneBuilder build);
    /// Builds a scene now, replacing the current one (for the driver at start-up and for tests).
    void startScene(int buildIndex);
    /// Loads a scene at the end of this frame.
    void loadScene(int buildIndex);
    /// Same, with a handle that reports when the new scene is built.
    std::shared_ptr<SceneLoad> loadSceneAsync(int buildIndex);
    int activeSceneIndex() const { return m_activeScene; }
    std::string activeSceneName() const;

    // --- Frame and time --------------------------------------------------------------------------

    /// Runs one frame of `unscaledSeconds` real time.
    void frame(double unscaledSeconds);
    static constexpr float fixedDeltaTime = 0.02f;
    static constexpr double maxFrameDelta = 1.0 / 3.0;

    double time() const { return m_time; }
    /// Scaled seconds since the previous frame; inside a fixed step, the fixed step's length.
    float deltaTime() const { return m_inFixedStep ? fixedDeltaTime : m_deltaTime; }
    float unscaledDeltaTime() const { return m_unscaledDeltaTime; }
    float timeScale() const { return m_timeScale; }
    void setTimeScale(float scale) { m_timeScale = scale < 0 ? 0 : scale; }
    std::uint64_t frameCount() const { return m_frameCount; }
    /// Fixed steps run since the world began: input that must be seen by a step (a drag's move
    /// before its drop) waits for this to change.
    std::uint64_t fixedStepCount() const { return m_fixedStepCount; }

    /// Runs `hook` at the start of every frame (step 2 of the frame order) until the subscription
    /// goes. Hooks run in the order they were added; one added during a pass first runs in the next.
    Subscription addPreFrameHook(std::function<void()> hook);
    /// Runs `hook` at the end of every frame (step 12) and once more after app quit, until the
    /// subscription goes.
    Subscription addPostFrameHook(std::function<void()> hook);
    /// Runs `hook` wherever the app may be stopped or reads its files anew, until the subscription
    /// goes: after the focus-lost callbacks, between a scene's unload and the next one's build, and
    /// last at app quit (the runtime waits there for the files being written).
    Subscription addSettleHook(std::function<void()> hook);

    // --- Input, physics, camera ------------------------------------------------------------------

    /// Sets the pointer for the next frame; edges (wentDown/wentUp) are derived from `held`.
    void setPointer(Vec2 screen, bool held);
    const PointerState& pointer() const { return m_pointer; }
    /// The pointer's position in world units through the main camera.
    Vec2 pointerWorld() const;

    void setPhysics(std::unique_ptr<PhysicsSystem> physics);
    PhysicsSystem* physics() const { return m_physics.get(); }

    /// The screen size in pixels that cameras map to.
    void setViewport(int width, int height);
    int viewportWidth() const { return m_viewportWidth; }
    int viewportHeight() const { return m_viewportHeight; }
    /// The active camera tagged "MainCamera", else the first active camera, or nullptr.
    Camera* mainCamera() const;

    // --- App events ------------------------------------------------------------------------------

    void notifyFocus(bool focused);
    /// App quit now: quit callbacks, then every object is disabled and destroyed, then the
    /// post-frame hooks run a last time (preferences flush), then the settle hooks.
    void quitApplication();
    /// Asks the driver to quit at the end of this frame (log-out, reset).
    void requestQuit() { m_quitRequested = true; }
    bool quitRequested() const { return m_quitRequested; }

    // --- Services --------------------------------------------------------------------------------

    Random& random() { return m_random; }

    /// Registers a service (not owned) that components look up by type: preferences, HTTP, platform.
    template <typename T> void provide(T* service) { m_services[std::type_index(typeid(T))] = service; }
    template <typename T> T* findService() const {
        auto it = m_services.find(std::type_index(typeid(T)));
        return it == m_services.end() ? nullptr : static_cast<T*>(it->second);
    }
    /// The service of type T; it must have been provided.
    template <typename T> T& service() const;

    // --- Diagnostics -----------------------------------------------------------------------------

    /// A named section of the harness dump: `produce` returns one JSON value as text ("null" when
    /// there is nothing to show). Register once per world with code that looks its objects up.
    void setDumpSection(std::string name, std::function<std::string()> produce) {
        m_dumpSections[std::move(name)] = std::move(produce);
    }
    const std::map<std::string, std::function<std::string()>>& dumpSections() const { return m_dumpSections; }

    /// Running tasks whose wait (waitForWork) is on work outside the frame loop, and the work
    /// held by `holdOffFrameWork`.
    std::size_t tasksWaitingOffFrame() const;
    /// Counts as one task waiting off the frame while the subscription lives: for code outside
    /// tasks that waits on another thread or process (a login in the browser).
    Subscription holdOffFrameWork();

    // --- Used by Component (not for game code) ---------------------------------------------------
    void startTask(Component& owner, Task task);
    void stopTasks(const Component& owner);
    void invokeLater(Component& owner, std::string name, double seconds);

private:
    friend class GameObject;
    friend class Component;
    friend class Template;

    struct Slot {
        std::unique_ptr<GameObject> object;
        std::uint32_t generation = 1;
    };
    struct TaskEntry;
    struct DelayedCall {
        Component* owner;
        ObjectHandle object;
        std::string name;
        double due;
        std::uint64_t sequence;
    };
    struct SceneEntry {
        std::string name;
        SceneBuilder build;
    };

    /// What `find` last answered for a type. A component attached later is never older, so the
    /// answer holds until a removal, unless it was "none" and components were attached since.
    struct FoundOfType {
        Component* component = nullptr;
        std::uint64_t removals = 0;
        std::uint64_t sequenceLimit = 0;
    };

    GameObject& allocate(std::string name);
    void attachComponent(GameObject& object, std::unique_ptr<Component> component);
    void activate(GameObject& object);
    void deactivate(GameObject& object);
    void activateComponent(Component& c);
    void deactivateComponent(Component& c);
    void finishConstruction(GameObject& root);
    static bool findable(const Component& c, bool includeInactive);
    /// Puts the object's components and its descendants' into the active list or takes them out,
    /// as their state now says; called wherever an object's activity in the hierarchy may change.
    void refreshActive(GameObject& root);
    void runFirstActive();
    void runFixedSteps();
    void runPointerEvents();
    void runFrameCallbacks();
    void runTasks();
    void runDelayedCalls();
    void flushRemovals();
    void performPendingLoad();
    void destroyTree(GameObject& object);
    /// Disables, then destroys the scene's roots; kept roots too when `includeKept` (app quit).
    void destroyRoots(bool includeKept);
    void compactComponents();
    void killTasksOf(const GameObject& object);
    GameObject& buildPrototype(const Template& tmpl);
    void destroyPrototype(ObjectHandle handle);

    std::vector<Slot> m_slots;
    std::vector<std::uint32_t> m_freeSlots;
    std::vector<ObjectHandle> m_roots;
    std::vector<Component*> m_components; // creation order
    /// The cameras among them: the pointer asks for the main camera at every fixed step, and a
    /// search of every component for it was a third of a frame's work.
    std::vector<Camera*> m_cameras;
    /// The components that are enabled on objects active in the hierarchy, in creation order: the
    /// passes walk these instead of every component of a scene whose panels are mostly hidden.
    ActiveComponents m_active;
    /// Grows whenever an object's own active flag or its parent changes (see GameObject's cache).
    std::uint64_t m_hierarchyVersion = 1;
    std::uint64_t m_nextSequence = 1;
    /// Grows with every removal requested or carried out: `find`'s answers hold until it does.
    std::uint64_t m_removals = 1;
    mutable std::unordered_map<std::type_index, FoundOfType> m_foundOfType;
    bool m_componentsDirty = false;

    std::vector<ObjectHandle> m_pendingRemovals;
    std::map<int, SceneEntry> m_scenes;
    int m_activeScene = -1;
    int m_pendingLoadIndex = -1;
    std::vector<std::shared_ptr<SceneLoad>> m_pendingLoadHandles;
    int m_constructionDepth = 0;

    std::vector<std::unique_ptr<TaskEntry>> m_tasks;
    std::vector<DelayedCall> m_delayedCalls;
    std::uint64_t m_nextDelayedSequence = 1;

    double m_time = 0;
    float m_deltaTime = 0;
    float m_unscaledDeltaTime = 0;
    float m_timeScale = 1;
    double m_fixedAccumulator = 0;
    bool m_inFixedStep = false;
    std::uint64_t m_frameCount = 0;
    std::uint64_t m_fixedStepCount = 0;

    PointerState m_pointer;
    bool m_pointerHeldNext = false;
    Vec2 m_pointerScreenNext;
    ObjectHandle m_pressedObject;
    std::unique_ptr<PhysicsSystem> m_physics;
    std::vector<std::pair<ObjectHandle, ObjectHandle>> m_contactBuffer;
    int m_viewportWidth = 540;
    int m_viewportHeight = 960;

    bool m_quitRequested = false;
    bool m_destroying = false;
    Random m_random;
    std::unordered_map<std::type_index, void*> m_services;
    std::shared_ptr<HookList> m_preFrameHooks;
    std::shared_ptr<HookList> m_postFrameHooks;
    std::shared_ptr<HookList> m_settleHooks;
    std::shared_ptr<HookList> m_offFrameWork;
    std::map<std::string, std::function<std::string()>> m_dumpSections;
};

template <typename T> T& World::service() const {
    T* found = findService<T>();
    if (found == nullptr) {
        std::abort(); // a missing service is a wiring fault of the program, not outside input
    }
    return *found;
}

} // namespace engine
