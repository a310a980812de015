/*
 * Builds a small scene whose objects write their engine callbacks to the log, so that tests can
 * check which callbacks came and in what order. `registerDemoScene` stores a builder under index
 * 0, and the objects come into being when the world runs it. The boxes carry the plain logger,
 * while the mover extends it with dragging: press records where it was grabbed, fixed steps move
 * it, and release lets go.
 */
#include "app/headless/demo_scene.h"

#include "base/log.h"
#include "engine/core/camera.h"
#include "engine/physics/physics2d.h"
#include "engine/ui/presentation.h"

namespace app {
namespace {

// Logs every callback as "demo: NAME callback" so scripts and tests can read the order.
class CallbackLogger : public engine::Component {
public:
    std::string_view typeName() const override { return "CallbackLogger"; }

protected:
    void say(const std::string& what) { base::Log::write("demo: " + object().name() + " " + what); }
    void onCreate() override { say("created"); }
    void onEnable() override { say("enabled"); }
    void onFirstActive() override { say("first active"); }
    void onDisable() override { say("disabled"); }
    void onContactBegin(engine::GameObject& other) override { say("contact " + other.name()); }
    void onPointerPressed() override { say("pressed"); }
    void onPointerReleased() override { say("released"); }
    void onAppQuit() override { say("quit"); }
};

// Follows the pointer from press to release, moved at the fixed step as a dragged cat is.
class Mover : public CallbackLogger {
public:
    std::string_view typeName() const override { return "Mover"; }

protected:
    void onPointerPressed() override {
        // The base call keeps the "pressed" line in the log, which this override would otherwise
        // swallow.
        CallbackLogger::onPointerPressed();
        // Remembers the offset between pointer and object so that the mover does not jump to the
        // pointer. Grabbed at x = 2.3 while standing at 2, it keeps 0.3; a pointer at 5.3 then
        // puts it at 5.
        m_grab = world().pointerWorld() - object().position().xy();
        m_held = true;
    }
    void onPointerReleased() override {
        CallbackLogger::onPointerReleased();
        m_held = false;
    }
    // The pointer is read anew at each fixed step, so a drag takes effect at the next step and not
    // at the moment the pointer moves. The object's own z is kept.
    void onFixedStep() override {
        if (m_held) {
            const engine::Vec2 p = world().pointerWorld() - m_grab;
            object().setPosition({p.x, p.y, object().position().z});
        }
    }

private:
    engine::Vec2 m_grab;
    bool m_held = false;
};

void addBox(engine::World& world, const std::string& name, float x) {
    engine::GameObject& box = world.createObject(name);
    box.setPosition({x, 0, 0});
    box.setTag("box");
    box.addComponent<CallbackLogger>();
    auto& collider = box.addComponent<engine::Collider>();
    collider.isStatic = true;
    auto& sprite = box.addComponent<engine::SpriteRenderer>();
    sprite.sprite = engine::Sprite::named("tile");
}

} // namespace

void registerDemoScene(engine::World& world) {
    world.registerScene(0, "Demo", [](engine::World& w) {
        engine::GameObject& camera = w.createObject("Main Camera");
        camera.setTag("MainCamera");
        // x = 4 is the middle box's position, which centres the row in the view.
        camera.setPosition({4, 0, -10});
        camera.addComponent<engine::Camera>().orthographicSize = 5;

        engine::GameObject& mover = w.createObject("Mover");
        mover.setTag("mover");
        mover.addComponent<Mover>();
        mover.addComponent<engine::Collider>();
        auto& sprite = mover.addComponent<engine::SpriteRenderer>();
        sprite.sprite = engine::Sprite::named("cat/1");
        // Raised above the boxes, which keep the default order, so the mover is drawn over them.
        sprite.sortingOrder = 1;

        addBox(w, "A", 2);
        addBox(w, "B", 4);
        addBox(w, "C", 6);
    });
}

} // namespace app
