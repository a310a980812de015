#include "game/account/title_screen.h"

#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/ui/presentation.h"
#include "game/state/scene_index.h"

namespace game {

const engine::Operations<FirstScreen> FirstScreen::operations{
    {"GameScreenClick", &FirstScreen::GameScreenClick},
};

FirstScreen::FirstScreen() {
    bindOperations(operations);
}

void FirstScreen::GameScreenClick() {
    // Nothing waits for this load: the scene replaces this one as soon as it is built.
    (void)world().loadSceneAsync(sceneindex::howToPlay);
    if (engine::GameObject* panel = LoadingPanel.get()) {
        panel->setActive(true);
    }
    if (auto* canvas = object().getComponent<engine::Canvas>()) {
        canvas->setEnabled(false);
    }
}

} // namespace game
