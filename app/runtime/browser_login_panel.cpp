/*
 * Builds the login waiting panel from world objects under one canvas root and keeps only a handle
 * to that root: show sets it, and hide uses it to take the panel down.
 */
#include "app/runtime/browser_login_panel.h"

#include "game/scenes/ui_parts.h"

namespace app {
namespace {

// Above the scenes' canvases, as the other dialogs over the game.
constexpr int panelCanvasOrder = 100;
constexpr engine::Color shade{0, 0, 0, 0.55f};

} // namespace

void BrowserLoginPanel::show(std::function<void()> cancel) {
    // Takes down a panel that is still up, as m_root can hold only one and the earlier root would
    // stay with no way to remove it.
    hide();
    engine::World& world = m_world;
    engine::GameObject& root = game::ui::canvasRoot(world, rootName, panelCanvasOrder);
    world.keepAcrossLoads(root);
    game::ui::filling(world, "Shade", root).addComponent<engine::Image>().color = shade;
    engine::GameObject& panel = game::ui::woodPanel(world, "Panel", root, {0.5f, 0.5f}, {460, 380});
    game::ui::text(game::ui::element(world, "Title", panel, {0.5f, 1}, {0, -60}, {400, 50}), "Log in", 34,
                   game::ui::ink, true);
    game::ui::text(game::ui::element(world, "Message", panel, {0.5f, 1}, {0, -140}, {400, 90}),
                   "Finish the login\nin your browser.", 24);
    game::ui::spinner(world, panel, {0.5f, 0.5f}, {0, -20}, 60);
    game::ui::woodButton(world, "Cancel", panel, {0.5f, 0}, {0, 60}, {200, 70}, "Cancel", std::move(cancel));
    m_root = root.handle();
}

void BrowserLoginPanel::hide() {
    // With no panel up the handle gives null, so hide may be called twice.
    if (engine::GameObject* shown = m_root.get()) {
        m_world.remove(*shown);
    }
    m_root = {};
}

} // namespace app
