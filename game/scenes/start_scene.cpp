#include "game/scenes/start_scene.h"

#include "engine/core/game_object.h"
#include "engine/ui/presentation.h"
#include "game/scenes/scene_index.h"
#include "game/state/level_progress.h"

namespace game {
namespace {

// Stands in for the start scene's login gate until it is built: goes straight to the game.
class PlayOnStart : public engine::Component {
public:
    std::string_view typeName() const override { return "PlayOnStart"; }

protected:
    void onFirstActive() override { world().loadScene(sceneindex::game); }
};

} // namespace

void addLevelProgressObject(engine::World& world) {
    engine::GameObject& progress = world.createObject(GameData::objectTag);
    progress.setTag(GameData::objectTag);
    progress.addComponent<GameData>();
}

void buildStartScene(engine::World& world) {
    world.createObject("Start").addComponent<PlayOnStart>();
}

void buildHowToPlayScene(engine::World& world) {
    world.createObject("HowToPlay").addComponent<engine::Text>().text = "How to play";
}

} // namespace game
