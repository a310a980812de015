/*
 * Shows the ad playing on the stage as a canvas over the game and passes button presses back to
 * it. A post-frame hook calls `update`, which copies the stage's state into the canvas; `build`
 * creates that canvas when an ad first needs it. The overlay holds handles, not pointers, so
 * objects that have gone are skipped. The stage alone decides when an ad ends.
 */
#include "app/desktop/ad_overlay.h"

#include "engine/core/game_object.h"
#include "engine/ui/presentation.h"
#include "game/scenes/ui_parts.h"

#include <string>

namespace app {
namespace {

constexpr int overlaySortingOrder = 1000;
constexpr engine::Color backdrop{0.08f, 0.08f, 0.12f, 1};

// A handle whose object is gone is ignored, but a living object must carry a Text component, since
// the result is used unchecked.
void setText(engine::ObjectHandle handle, std::string text) {
    if (engine::GameObject* object = handle.get()) {
        object->getComponent<engine::Text>()->text = std::move(text);
    }
}

void setActive(engine::ObjectHandle handle, bool active) {
    if (engine::GameObject* object = handle.get()) {
        object->setActive(active);
    }
}

} // namespace

// The hook captures `this`, which is why the class cannot be copied. `m_hook` is the last member,
// so it is destroyed first and `update` cannot run on members already gone.
AdOverlay::AdOverlay(engine::World& world, platform::AdStage& stage)
    : m_world(world), m_stage(stage), m_hook(world.addPostFrameHook([this] { update(); })) {
    m_stage.watched = true;
}

void AdOverlay::build() {
    using namespace game;
    engine::GameObject& root = ui::canvasRoot(m_world, "AdOverlay", overlaySortingOrder);
    // Without this, a scene load during an ad would take the canvas away with the old scene.
    m_world.keepAcrossLoads(root);
    ui::image(ui::filling(m_world, "Backdrop", root), "").color = backdrop;
    engine::GameObject& title = ui::element(m_world, "AdTitle", root, {0.5f, 0.65f}, {0, 0}, {480, 60});
    ui::text(title, "", 40, ui::cream, true);
    engine::GameObject& countdown =
        ui::element(m_world, "AdCountdown", root, {0.5f, 0.5f}, {0, 0}, {480, 140});
    ui::text(countdown, "", 110, ui::cream, true);
    engine::GameObject& caption = ui::element(m_world, "AdCaption", root, {0.5f, 0.38f}, {0, 0}, {460, 80});
    ui::text(caption, "", 26, ui::cream);
    // The buttons belong to the world and may outlive the overlay, so their callbacks capture the
    // stage and not `this`.
    platform::AdStage& stage = m_stage;
    engine::GameObject& close =
        ui::woodButton(m_world, "AdClose", root, {1, 1}, {-70, -60}, {110, 60}, "Close", [&stage] {
            // The state is asked again at the press, as the ad may have ended or may have no close
            // action.
            if (stage.showing() && stage.showing()->close) {
                stage.showing()->close();
            }
        });
    engine::GameObject& skip =
        ui::woodButton(m_world, "AdSkip", root, {0.5f, 0.2f}, {0, 0}, {200, 70}, "Skip", [&stage] {
            if (stage.showing() && stage.showing()->skip) {
                stage.showing()->skip();
            }
        });
    m_root = root.handle();
    m_title = title.handle();
    m_countdown = countdown.handle();
    m_caption = caption.handle();
    m_close = close.handle();
    m_skip = skip.handle();
}

// Runs after each frame, before the frame is drawn.
void AdOverlay::update() {
    const auto& showing = m_stage.showing();
    if (!showing) {
        // Before the first ad the handle is empty and this does nothing.
        setActive(m_root, false);
        return;
    }
    // True before the first ad and again if the canvas was destroyed, so it is rebuilt when
    // needed.
    if (!m_root.alive()) {
        build();
    }
    setActive(m_root, true);
    // Read once, so text and buttons agree within a frame: at 3 the number shows and Close is
    // hidden, at 0 "Thanks!" shows with Close and without Skip.
    const int left = m_stage.secondsLeft();
    setText(m_title, showing->title);
    setText(m_countdown, left > 0 ? std::to_string(left) : "Thanks!");
    setText(m_caption,
            left > 0 ? "Your reward comes when the countdown ends" : "Close the ad to go back to your board");
    setActive(m_close, left == 0);
    setActive(m_skip, left > 0 && showing->skippable);
}

} // namespace app
