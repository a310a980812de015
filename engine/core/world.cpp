/*
 * Owns the scene's objects and components and drives them frame by frame. Objects sit in numbered
 * slots reached through handles whose generation must match, so a stale handle resolves to null.
 * While a tree is being built its callbacks are held back, until finishConstruction releases them.
 * Removal only marks a tree and queues it; late in the frame the queue is disabled and destroyed,
 * and a requested scene load follows. Tasks, delayed calls and hooks run at fixed points of the
 * same frame.
 */
#include "engine/core/world.h"

#include "base/log.h"
#include "engine/core/camera.h"

#include <algorithm>

namespace engine {

// --- Template ------------------------------------------------------------------------------------

struct Template::Data {
    std::string name;
    std::function<void(GameObject&)> build;
    World* prototypeWorld = nullptr;
    ObjectHandle prototype;

    // A prototype is in no root list, so scene loads leave it alone; it is taken down here, with
    // the data that describes it.
    ~Data() {
        if (prototypeWorld != nullptr) {
            prototypeWorld->destroyPrototype(prototype);
        }
    }
};

Template::Template(std::string name, std::function<void(GameObject&)> build)
    : m_data(std::make_shared<Data>()) {
    m_data->name = std::move(name);
    m_data->build = std::move(build);
}

const std::string& Template::name() const {
    static const std::string s_empty;
    return m_data ? m_data->name : s_empty;
}

// Builds on first use and returns the same object afterwards; once the stored handle reads empty,
// the next call builds anew.
GameObject& Template::prototype(World& world) const {
    if (GameObject* existing = m_data->prototype.get()) {
        return *existing;
    }
    return world.buildPrototype(*this);
}

// --- Tasks ---------------------------------------------------------------------------------------

struct World::TaskEntry {
    Component* owner;
    ObjectHandle ownerObject;
    Task task;
    // The coroutine's promise keeps the address of this context, so an entry must not move in
    // memory; m_tasks holds entries by pointer for that reason.
    TaskContext context;
    // True while the coroutine is executing. Its frame must not be destroyed then, so a kill only
    // sets `dead`, and the code that resumed it frees the frame afterwards.
    bool running = false;
    bool dead = false;
};

// --- World ---------------------------------------------------------------------------------------

namespace {
// An object whose removal is pending is still readable, but no longer called.
bool receivesCallbacks(const Component& c) {
    return c.isActiveAndEnabled() && !c.object().removalPending();
}

// Each component knows its place in the world's component list, so a removal clears its entry at
// once instead of searching every component of the scene for it.
void forget(std::vector<Component*>& list, std::size_t index, const Component* c) {
    // A prototype's component was not listed, so its index may be that of another component;
    // comparing the pointer protects that entry. The slot is nulled, not erased, which keeps the
    // other indices right until compactComponents renumbers them.
    if (index < list.size() && list[index] == c) {
        list[index] = nullptr;
    }
}

// Callbacks may add components to the object they run on: passes walk a copy.
std::vector<Component*> componentSnapshot(const GameObject& object) {
    std::vector<Component*> out;
    out.reserve(object.components().size());
    for (const auto& c : object.components()) {
        out.push_back(c.get());
    }
    return out;
}
} // namespace

World::World()
    : m_preFrameHooks(std::make_shared<HookList>()), m_postFrameHooks(std::make_shared<HookList>()),
      m_settleHooks(std::make_shared<HookList>()), m_offFrameWork(std::make_shared<HookList>()) {}

World::~World() {
    // Tasks go first, while the objects and components their frames may refer to still exist.
    m_tasks.clear();
    // Set before the slots are emptied: destroying a component may release the last holder of a
    // template's data, which then calls destroyPrototype in the middle of this loop.
    m_destroying = true;
    for (Slot& slot : m_slots) {
        slot.object.reset();
    }
}

// Reuses the most recently freed slot before growing the list. The slot's generation was raised
// when its old object went: slot 3 freed at generation 4 comes back as handle (3, 5), and handles
// to (3, 4) stay empty. The caller still has to link the object to a parent or the roots.
GameObject& World::allocate(std::string name) {
    std::uint32_t index;
    if (!m_freeSlots.empty()) {
        index = m_freeSlots.back();
        m_freeSlots.pop_back();
    } else {
        index = static_cast<std::uint32_t>(m_slots.size());
        m_slots.emplace_back();
    }
    Slot& slot = m_slots[index];
    slot.object.reset(new GameObject(*this, ObjectHandle(this, index, slot.generation), std::move(name)));
    return *slot.object;
}

GameObject* World::resolve(const ObjectHandle& handle) const {
    if (handle.index() >= m_slots.size()) {
        return nullptr;
    }
    const Slot& slot = m_slots[handle.index()];
    // Comparing whole handles checks world, index and generation together, so a handle to an
    // earlier object of this slot, or to another world, gives null.
    if (!slot.object || !(slot.object->handle() == handle)) {
        return nullptr;
    }
    return slot.object.get();
}

GameObject& World::createObject(std::string name, GameObject* parent) {
    GameObject& object = allocate(std::move(name));
    // Inside a build the depth is above 0, and the mark keeps attachComponent from calling
    // anything on a half-built tree.
    object.m_underConstruction = m_constructionDepth > 0;
    if (parent != nullptr) {
        object.m_parent = parent;
        parent->m_children.push_back(object.handle());
    } else {
        m_roots.push_back(object.handle());
    }
    return object;
}

void World::attachComponent(GameObject& object, std::unique_ptr<Component> component) {
    Component& c = *component;
    c.m_object = &object;
    // Numbers rise in order of creation. A pass that gives m_nextSequence as its limit leaves out
    // components made while it runs.
    c.m_sequence = m_nextSequence++;
    object.m_components.push_back(std::move(component));
    if (!object.m_isPrototype) {
        c.m_listIndex = m_components.size();
        m_components.push_back(&c);
        if (auto* camera = componentCast<Camera>(&c)) {
            m_cameras.push_back(camera);
        }
        m_active.update(c);
    }
    // During a build this is skipped and finishConstruction makes up for it; components on an
    // object marked as a prototype get no callbacks here.
    if (!object.m_underConstruction && !object.m_isPrototype && object.activeInHierarchy()) {
        activateComponent(c);
    }
}

// Builds the tree with callbacks held back, then parents and places it, and only then activates
// it. When called from within another build the depth goes from 1 to 2 and back to 1, so the new
// tree stays under construction; the outer finish reaches it through its parent or, in a scene
// load, as a new root.
GameObject& World::instantiate(const Template& tmpl, Vec3 position, GameObject* parent) {
    ++m_constructionDepth;
    GameObject& root = createObject(tmpl.name(), nullptr);
    root.m_underConstruction = true;
    if (tmpl.m_data && tmpl.m_data->build) {
        tmpl.m_data->build(root);
    }
    --m_constructionDepth;
    if (parent != nullptr) {
        root.setParent(parent);
    }
    // Placed after parenting, because this is a world position: x 12 under a parent at x 10 is a
    // local offset of 2.
    root.setPosition(position);
    if (m_constructionDepth == 0) {
        finishConstruction(root);
    }
    return root;
}

GameObject& World::buildPrototype(const Template& tmpl) {
    ++m_constructionDepth;
    // Uses allocate and not createObject, so the prototype enters no root list and walks from the
    // roots pass it by.
    GameObject& root = allocate(tmpl.name());
    root.m_isPrototype = true;
    root.m_underConstruction = true;
    root.m_activeSelf = false;
    // The active flag was written directly, so cached activeInHierarchy answers have to be made
    // stale by hand.
    ++m_hierarchyVersion;
    tmpl.m_data->build(root);
    --m_constructionDepth;
    tmpl.m_data->prototypeWorld = this;
    tmpl.m_data->prototype = root.handle();
    return root;
}

void World::destroyPrototype(ObjectHandle handle) {
    if (m_destroying) {
        return;
    }
    if (GameObject* prototype = resolve(handle)) {
        destroyTree(*prototype);
    }
}

// Clears the construction mark on the whole tree before callbacks go out, since activate turns
// back at an object that still has it. The active list is refreshed for inactive trees too; only
// the callbacks depend on the root being active.
void World::finishConstruction(GameObject& root) {
    std::vector<GameObject*> stack{&root};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        o->m_underConstruction = false;
        for (const ObjectHandle& child : o->m_children) {
            if (GameObject* c = child.get()) {
                stack.push_back(c);
            }
        }
    }
    refreshActive(root);
    if (root.activeInHierarchy()) {
        activate(root);
    }
}

void World::refreshActive(GameObject& root) {
    std::vector<GameObject*> stack{&root};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        for (const auto& c : o->m_components) {
            m_active.update(*c);
        }
        for (const ObjectHandle& child : o->m_children) {
            if (GameObject* c = child.get()) {
                stack.push_back(c);
            }
        }
    }
}

void World::activateComponent(Component& c) {
    if (!c.m_created) {
        // Set before the call, so that an onCreate which switches its object off and on again does
        // not get a second onCreate.
        c.m_created = true;
        c.onCreate();
        // onCreate may have deactivated or removed its own object. onEnable is then left for a
        // later activation, which will not repeat onCreate.
        if (!c.m_object->activeInHierarchy() || c.m_object->m_removalPending) {
            return;
        }
    }
    if (c.m_enabled && !c.m_enabledNotified) {
        c.m_enabledNotified = true;
        c.onEnable();
    }
}

void World::deactivateComponent(Component& c) {
    // Only a component that was told onEnable is told onDisable, so one that was disabled from the
    // start, or whose onCreate switched its object off, hears neither.
    if (c.m_enabledNotified) {
        c.m_enabledNotified = false;
        c.onDisable();
    }
}

// Walks the subtree that just became active, object before children; each component gets its
// created callback (once) and its enabled callback.
void World::activate(GameObject& object) {
    if (!object.m_activeSelf || object.m_underConstruction) {
        return;
    }
    for (Component* c : componentSnapshot(object)) {
        // Tested before each component, because an earlier one's callback may have switched the
        // object off.
        if (!object.activeInHierarchy()) {
            return;
        }
        activateComponent(*c);
    }
    // A copy, since callbacks may add or re-parent children during the loop.
    const std::vector<ObjectHandle> children = object.m_children;
    for (const ObjectHandle& child : children) {
        if (GameObject* c = child.get(); c != nullptr && object.activeInHierarchy()) {
            activate(*c);
        }
    }
}

void World::deactivate(GameObject& object) {
    for (auto& c : object.m_components) {
        deactivateComponent(*c);
    }
    // Tasks end with the object's activity; activating it again does not bring them back.
    killTasksOf(object);
    const std::vector<ObjectHandle> children = object.m_children;
    for (const ObjectHandle& child : children) {
        // A child whose own flag is off was inactive already, so its subtree has no disable
        // callbacks due.
        if (GameObject* c = child.get(); c != nullptr && c->m_activeSelf) {
            deactivate(*c);
        }
    }
}

void World::remove(GameObject& object) {
    if (object.m_removalPending || object.m_isPrototype) {
        return;
    }
    std::vector<GameObject*> stack{&object};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        // Marked on each descendant, because receivesCallbacks looks only at a component's own
        // object and not at its ancestors.
        o->m_removalPending = true;
        for (const ObjectHandle& child : o->m_children) {
            if (GameObject* c = child.get()) {
                stack.push_back(c);
            }
        }
    }
    // Only the top object is queued: destroyTree takes its children along.
    m_pendingRemovals.push_back(object.handle());
    ++m_removals;
}

void World::keepAcrossLoads(GameObject& object) {
    GameObject* root = &object;
    while (root->parent() != nullptr) {
        root = root->parent();
    }
    // destroyRoots reads this mark on roots only, so keeping a child keeps the whole tree it
    // belongs to.
    root->m_kept = true;
}

// Destroys children before their parent, because each child reads its plain parent pointer to
// unlink itself. No disable callbacks are sent from here; callers that owe them run deactivate
// first.
void World::destroyTree(GameObject& object) {
    // A copy, since each child erases itself from m_children as it goes.
    const std::vector<ObjectHandle> children = object.m_children;
    for (const ObjectHandle& child : children) {
        if (GameObject* c = child.get()) {
            destroyTree(*c);
        }
    }
    killTasksOf(object);
    if (GameObject* p = object.parent()) {
        std::erase(p->m_children, object.handle());
    } else {
        std::erase(m_roots, object.handle());
    }
    for (auto& c : object.m_components) {
        std::erase(m_cameras, c.get());
        forget(m_components, c->m_listIndex, c.get());
        m_active.erase(*c);
    }
    m_componentsDirty = true;
    ++m_hierarchyVersion;
    ++m_removals;
    const std::uint32_t index = object.handle().index();
    Slot& slot = m_slots[index];
    // Moved out first and destroyed last: code reached from the destructors finds the slot already
    // empty, the generation raised and the lists without this object.
    std::unique_ptr<GameObject> doomed = std::move(slot.object);
    ++slot.generation;
    m_freeSlots.push_back(index);
    doomed.reset();
}

void World::killTasksOf(const GameObject& object) {
    for (auto& entry : m_tasks) {
        // The dead test has to come first. A dead entry's owner may already be destroyed, as
        // destroyTree marks an object's tasks dead before freeing its components. Entries are
        // marked, not erased, because this can run inside the loop of runTasks.
        if (entry->dead || &entry->owner->object() != &object) {
            continue;
        }
        entry->dead = true;
        if (!entry->running) {
            entry->task.reset();
        }
    }
}

// Sweeps out the entries nulled by forget in one go, however many objects were destroyed. The
// indices must be rewritten in the same step, as the next forget relies on them.
void World::compactComponents() {
    if (m_componentsDirty) {
        std::erase(m_components, nullptr);
        for (std::size_t i = 0; i < m_components.size(); ++i) {
            m_components[i]->m_listIndex = i;
        }
        m_componentsDirty = false;
    }
}

bool World::findable(const Component& c, bool includeInactive) {
    const GameObject& o = *c.m_object;
    return !o.m_isPrototype && (includeInactive || o.activeInHierarchy());
}

Component* World::findComponentByTypeName(std::string_view typeName, bool includeInactive) const {
    for (Component* c : m_components) {
        if (c != nullptr && c->typeName() == typeName && findable(*c, includeInactive)) {
            return c;
        }
    }
    return nullptr;
}

// Gives the first active match in tree order, or null. The walk cannot stop early, so the null
// test keeps later matches from replacing the first.
GameObject* World::findWithTag(std::string_view tag) const {
    GameObject* found = nullptr;
    forEachObject([&](GameObject& o) {
        if (found == nullptr && o.m_tag == tag && o.activeInHierarchy()) {
            found = &o;
        }
    });
    return found;
}

std::vector<GameObject*> World::findAllWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    forEachObject([&](GameObject& o) {
        if (o.m_tag == tag && o.activeInHierarchy()) {
            out.push_back(&o);
        }
    });
    return out;
}

GameObject* World::findByName(std::string_view name) const {
    GameObject* found = nullptr;
    forEachObject([&](GameObject& o) {
        if (found == nullptr && o.m_name == name && o.activeInHierarchy()) {
            found = &o;
        }
    });
    return found;
}

// Walks depth first, an object before its children. The children are copied after the visit, so
// ones that the visit adds to its own object are still reached, while roots added during the walk
// are not.
void World::forEachObject(const std::function<void(GameObject&)>& visit) const {
    std::function<void(GameObject&)> walk = [&](GameObject& o) {
        visit(o);
        const std::vector<ObjectHandle> children = o.m_children;
        for (const ObjectHandle& child : children) {
            if (GameObject* c = child.get()) {
                walk(*c);
            }
        }
    };
    const std::vector<ObjectHandle> roots = m_roots;
    for (const ObjectHandle& root : roots) {
        if (GameObject* r = root.get()) {
            walk(*r);
        }
    }
}

// --- Scenes --------------------------------------------------------------------------------------

void World::registerScene(int buildIndex, std::string name, SceneBuilder build) {
    m_scenes[buildIndex] = SceneEntry{std::move(name), std::move(build)};
}

std::string World::activeSceneName() const {
    auto it = m_scenes.find(m_activeScene);
    return it == m_scenes.end() ? std::string() : it->second.name;
}

// Loads immediately, whereas loadScene and loadSceneAsync leave the index for the end of the
// frame.
void World::startScene(int buildIndex) {
    m_pendingLoadIndex = buildIndex;
    performPendingLoad();
}

void World::loadScene(int buildIndex) {
    // Holds one request: after calls with 2 and then 5 in the same frame, only 5 is loaded.
    m_pendingLoadIndex = buildIndex;
}

std::shared_ptr<SceneLoad> World::loadSceneAsync(int buildIndex) {
    auto handle = std::make_shared<SceneLoad>();
    handle->m_buildIndex = buildIndex;
    m_pendingLoadIndex = buildIndex;
    m_pendingLoadHandles.push_back(handle);
    return handle;
}

// Works in two passes, so that disable callbacks run while the other objects of the scene can
// still be read, and destruction starts only afterwards.
void World::destroyRoots(bool includeKept) {
    const std::vector<ObjectHandle> roots = m_roots;
    for (const ObjectHandle& root : roots) {
        GameObject* r = root.get();
        if (r != nullptr && (includeKept || !r->m_kept) && r->activeInHierarchy()) {
            deactivate(*r);
        }
    }
    for (const ObjectHandle& root : roots) {
        GameObject* r = root.get();
        if (r != nullptr && (includeKept || !r->m_kept)) {
            destroyTree(*r);
        }
    }
    compactComponents();
}

void World::performPendingLoad() {
    const int index = m_pendingLoadIndex;
    // Cleared before the build, so a load requested by the builder or by a callback is kept for
    // the next frame.
    m_pendingLoadIndex = -1;
    std::vector<std::shared_ptr<SceneLoad>> handles = std::move(m_pendingLoadHandles);
    m_pendingLoadHandles.clear();
    auto it = m_scenes.find(index);
    // Checked before anything is destroyed: an unknown index leaves the current scene in place.
    if (it == m_scenes.end()) {
        base::Log::write("scene: no scene with build index " + std::to_string(index) + " is registered",
                         base::Severity::error);
        return;
    }
    destroyRoots(false);
    m_settleHooks->runAll();
    m_activeScene = index;
    // Roots that survived the unload. The comparison below tells them from the new ones, so kept
    // objects do not go through finishConstruction again.
    const std::vector<ObjectHandle> keptRoots = m_roots;
    ++m_constructionDepth;
    it->second.build(*this);
    --m_constructionDepth;
    // Callbacks start once the whole scene is built, root by root, so an early root's onCreate can
    // find objects whose own onCreate is still to come. Roots made by those callbacks are not in
    // this copy and need no finishing, as the depth is back to its former value.
    const std::vector<ObjectHandle> roots = m_roots;
    for (const ObjectHandle& root : roots) {
        GameObject* r = root.get();
        if (r != nullptr && std::find(keptRoots.begin(), keptRoots.end(), root) == keptRoots.end()) {
            finishConstruction(*r);
        }
    }
    for (auto& handle : handles) {
        handle->m_done = true;
    }
}

// --- Frame ---------------------------------------------------------------------------------------

Subscription World::addPreFrameHook(std::function<void()> hook) {
    return m_preFrameHooks->add(std::move(hook));
}

Subscription World::addPostFrameHook(std::function<void()> hook) {
    return m_postFrameHooks->add(std::move(hook));
}

Subscription World::addSettleHook(std::function<void()> hook) {
    return m_settleHooks->add(std::move(hook));
}

Subscription World::holdOffFrameWork() {
    // The empty hook serves as a counter: the list's size is the number of holds, and a hold ends
    // with its Subscription.
    return m_offFrameWork->add([] {});
}

// Only stored, and taken over by frame(), so the pointer does not change in the middle of a frame.
// The last call before a frame counts: a press and release between two frames leave no trace.
void World::setPointer(Vec2 screen, bool held) {
    m_pointerScreenNext = screen;
    m_pointerHeldNext = held;
}

Vec2 World::pointerWorld() const {
    if (Camera* camera = mainCamera()) {
        return camera->screenToWorld(m_pointer.screen);
    }
    return m_pointer.screen;
}

void World::setPhysics(std::unique_ptr<PhysicsSystem> physics) {
    m_physics = std::move(physics);
}

void World::setViewport(int width, int height) {
    // A size of 0 by 600 becomes 1 by 600.
    m_viewportWidth = std::max(1, width);
    m_viewportHeight = std::max(1, height);
}

// The first usable camera tagged MainCamera wins; failing that, the usable one attached first.
// Null when there is none.
Camera* World::mainCamera() const {
    Camera* first = nullptr;
    for (Camera* camera : m_cameras) {
        if (!findable(*camera, false) || !camera->enabled()) {
            continue;
        }
        if (camera->object().compareTag("MainCamera")) {
            return camera;
        }
        if (first == nullptr) {
            first = camera;
        }
    }
    return first;
}

void World::frame(double unscaledSeconds) {
    ++m_frameCount;
    // A negative step counts as 0 and a long stall as maxFrameDelta, which bounds how many fixed
    // steps one frame has to catch up on.
    const double clamped = std::clamp(unscaledSeconds, 0.0, maxFrameDelta);
    m_unscaledDeltaTime = static_cast<float>(clamped);
    m_deltaTime = static_cast<float>(clamped * m_timeScale);
    m_time += m_deltaTime;

    // Both edges compare the new state with the last frame's, so `held` may be overwritten only
    // after them.
    m_pointer.wentDown = m_pointerHeldNext && !m_pointer.held;
    m_pointer.wentUp = !m_pointerHeldNext && m_pointer.held;
    m_pointer.held = m_pointerHeldNext;
    m_pointer.screen = m_pointerScreenNext;

    m_preFrameHooks->runAll();
    runFirstActive();
    runFixedSteps();
    runPointerEvents();
    // Run again for components made by fixed steps or pointer events: without m_started they would
    // miss this frame's onFrame.
    runFirstActive();
    runFrameCallbacks();
    runTasks();
    runDelayedCalls();
    flushRemovals();
    // Index 0 can be a scene, so -1 stands for no request. Loading after the removals and before
    // the post-frame hooks means those hooks see the new scene.
    if (m_pendingLoadIndex >= 0) {
        performPendingLoad();
    }
    m_postFrameHooks->runAll();
}

void World::runFirstActive() {
    // No creation limit: components made by a first-active callback get theirs in the same pass.
    m_active.forEach(UINT64_MAX, [](Component& c) {
        // A component that is inactive now is passed over and gets its call in a later pass, once
        // it is active.
        if (!c.m_started && receivesCallbacks(c)) {
            c.m_started = true;
            c.onFirstActive();
        }
    });
}

void World::runFixedSteps() {
    m_fixedAccumulator += m_deltaTime;
    // Lets a sum that rounding left a hair short still count as a full step; the accumulator may
    // then go slightly below zero, which the next frame makes up.
    constexpr double tolerance = 1e-7;
    while (m_fixedAccumulator + tolerance >= fixedDeltaTime) {
        m_fixedAccumulator -= fixedDeltaTime;
        ++m_fixedStepCount;
        m_inFixedStep = true;
        m_active.forEach(m_nextSequence, [](Component& c) {
            if (c.m_started && receivesCallbacks(c)) {
                c.onFixedStep();
            }
        });
        m_inFixedStep = false;
        if (!m_physics) {
            continue;
        }
        m_contactBuffer.clear();
        m_physics->step(fixedDeltaTime, m_contactBuffer);
        for (const auto& [a, b] : m_contactBuffer) {
            auto tell = [](const ObjectHandle& self, const ObjectHandle& other) {
                GameObject* s = self.get();
                GameObject* o = other.get();
                if (s == nullptr || o == nullptr) {
                    return;
                }
                for (Component* c : componentSnapshot(*s)) {
                    if (receivesCallbacks(*c) && other.alive()) {
                        c->onContactBegin(*o);
                    }
                }
            };
            // Each side hears of the other. If the first call removes an object, that object gets
            // no further callbacks but is still passed to the other side, since it exists until
            // the frame's removals.
            tell(a, b);
            tell(b, a);
        }
    }
}

void World::runPointerEvents() {
    auto send = [](GameObject& target, bool pressed) {
        for (Component* c : componentSnapshot(target)) {
            if (receivesCallbacks(*c)) {
                pressed ? c->onPointerPressed() : c->onPointerReleased();
            }
        }
    };
    if (m_pointer.wentDown && m_physics) {
        if (GameObject* hit = m_physics->topmostAt(pointerWorld())) {
            m_pressedObject = hit->handle();
            send(*hit, true);
        }
    }
    if (m_pointer.wentUp) {
        // The release goes to the object that took the press, wherever the pointer is by now; the
        // handle reads null if that object is gone.
        if (GameObject* pressed = m_pressedObject.get()) {
            send(*pressed, false);
        }
        m_pressedObject = {};
    }
}

void World::runFrameCallbacks() {
    m_active.forEach(m_nextSequence, [](Component& c) {
        if (c.m_started && receivesCallbacks(c)) {
            c.onFrame();
        }
    });
}

void World::startTask(Component& owner, Task task) {
    if (task.done()) {
        return;
    }
    if (!owner.object().activeInHierarchy()) {
        base::Log::write("task: not started, its object '" + owner.object().name() + "' is inactive",
                         base::Severity::warning);
        return;
    }
    auto entry = std::make_unique<TaskEntry>();
    entry->owner = &owner;
    entry->ownerObject = owner.object().handle();
    entry->task = std::move(task);
    entry->context.current = entry->task.m_handle;
    entry->context.gameTimeNow = m_time;
    entry->context.frameNow = m_frameCount;
    // Linked before the first resume, because a wait records itself through the promise's context
    // and would otherwise be lost.
    entry->task.m_handle.promise().context = &entry->context;
    // Refers to the entry itself, not its place in m_tasks, which may grow if the resumed task
    // starts others.
    TaskEntry& e = *entry;
    m_tasks.push_back(std::move(entry));
    e.running = true;
    e.context.current.resume();
    e.running = false;
    // Finished or killed during its own run: the coroutine has now returned, so its frame can be
    // freed. The entry stays until a later sweep.
    if (e.dead || e.task.done()) {
        e.dead = true;
        e.task.reset();
    }
}

// A task may stop its own component's tasks: it is marked dead, runs on to its next wait or its
// end, and is then freed by the code that resumed it.
void World::stopTasks(const Component& owner) {
    for (auto& entry : m_tasks) {
        if (entry->owner == &owner && !entry->dead) {
            entry->dead = true;
            if (!entry->running) {
                entry->task.reset();
            }
        }
    }
}

std::size_t World::tasksWaitingOffFrame() const {
    return m_offFrameWork->size() +
           static_cast<std::size_t>(
               std::count_if(m_tasks.begin(), m_tasks.end(), [](const std::unique_ptr<TaskEntry>& e) {
                   // The context is shared with awaited tasks, so an off-frame wait deep inside
                   // one counts once, for the outermost task.
                   return !e->dead && e->ownerObject.alive() && e->context.wait.offFrame;
               }));
}

void World::runTasks() {
    // By index, as a resumed task may append entries. These are reached in the same pass, but a
    // NextFrame wait set in this frame is not over until the next.
    for (std::size_t i = 0; i < m_tasks.size(); ++i) {
        TaskEntry& e = *m_tasks[i];
        if (e.dead || !e.ownerObject.alive()) {
            continue;
        }
        TaskContext& ctx = e.context;
        ctx.gameTimeNow = m_time;
        ctx.frameNow = m_frameCount;
        bool ready = false;
        switch (ctx.wait.kind) {
        case TaskWait::Kind::Ready:
            ready = true;
            break;
        case TaskWait::Kind::Seconds:
            // The small tolerance keeps rounding from holding a wait back for one more frame.
            ready = m_time + 1e-9 >= ctx.wait.resumeAtGameTime;
            break;
        case TaskWait::Kind::Until:
            ready = ctx.wait.condition && ctx.wait.condition();
            break;
        case TaskWait::Kind::NextFrame:
            ready = m_frameCount >= ctx.wait.resumeAtFrame;
            break;
        }
        // `dead` is tested again because the condition just called may have stopped this very
        // task.
        if (!ready || e.dead) {
            continue;
        }
        // Cleared before the resume, since the task writes its next wait during it. `current` is
        // the innermost awaited coroutine; resuming the outer one would wake it before the inner
        // had ended.
        ctx.wait = {};
        e.running = true;
        ctx.current.resume();
        e.running = false;
        if (e.dead || e.task.done()) {
            e.dead = true;
            e.task.reset();
        }
    }
    std::erase_if(m_tasks, [](const std::unique_ptr<TaskEntry>& e) { return e->dead; });
}

void World::invokeLater(Component& owner, std::string name, double seconds) {
    // Due in scaled game time: 2 seconds asked for at time 10 fall due at 12.
    m_delayedCalls.push_back(DelayedCall{&owner, owner.object().handle(), std::move(name), m_time + seconds,
                                         m_nextDelayedSequence++});
}

void World::runDelayedCalls() {
    // Due calls are taken out before the first one runs, because an operation may call invokeLater
    // and grow m_delayedCalls. A call added that way, even with no delay, waits for the next
    // frame.
    std::vector<DelayedCall> due;
    std::erase_if(m_delayedCalls, [&](const DelayedCall& call) {
        if (!call.object.alive()) {
            return true;
        }
        if (m_time + 1e-9 >= call.due) {
            due.push_back(call);
            return true;
        }
        return false;
    });
    std::sort(due.begin(), due.end(), [](const DelayedCall& a, const DelayedCall& b) {
        // The sequence settles equal due times in the order of request, which std::sort alone
        // would not keep.
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    });
    for (const DelayedCall& call : due) {
        if (call.object.alive() && !call.owner->invokeOperation(call.name)) {
            base::Log::write("invoke: '" + call.owner->object().name() + "' has no operation named '" +
                                 call.name + "'",
                             base::Severity::warning);
        }
    }
}

void World::flushRemovals() {
    // Removals requested by disable callbacks during this flush are handled in the same flush.
    while (!m_pendingRemovals.empty()) {
        std::vector<ObjectHandle> pending = std::move(m_pendingRemovals);
        m_pendingRemovals.clear();
        for (const ObjectHandle& handle : pending) {
            // The whole batch is disabled before the first tree is destroyed, so an onDisable can
            // still read other objects removed in the same frame.
            if (GameObject* o = handle.get();
                o != nullptr && o->activeInHierarchy() && !o->m_underConstruction) {
                deactivate(*o);
            }
        }
        for (const ObjectHandle& handle : pending) {
            // Looked up again, since destroying an earlier tree may have taken this object with
            // it.
            if (GameObject* o = handle.get()) {
                destroyTree(*o);
            }
        }
    }
    // A running entry is kept, because the code that resumed it still reads it when the coroutine
    // returns.
    std::erase_if(m_tasks, [](const std::unique_ptr<TaskEntry>& e) { return e->dead && !e->running; });
    compactComponents();
}

// --- App events ----------------------------------------------------------------------------------

void World::notifyFocus(bool focused) {
    m_active.forEach(m_nextSequence, [focused](Component& c) {
        if (receivesCallbacks(c)) {
            c.onFocusChanged(focused);
        }
    });
    if (!focused) {
        m_settleHooks->runAll();
    }
}

// Components hear onAppQuit while the scene is whole. Then the roots, kept ones included, are
// disabled and destroyed, the tasks dropped, and the hooks run last.
void World::quitApplication() {
    m_active.forEach(m_nextSequence, [](Component& c) {
        if (receivesCallbacks(c)) {
            c.onAppQuit();
        }
    });
    destroyRoots(true);
    m_tasks.clear();
    m_postFrameHooks->runAll();
    m_settleHooks->runAll();
}

} // namespace engine
