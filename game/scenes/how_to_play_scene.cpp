/*
 * Lays out a static screen of a title, a picture of one merge, a row for each rule and a Back
 * button. The canvas carries one HowToPlay component, whose single operation loads the start
 * scene.
 */
#include "game/scenes/how_to_play_scene.h"

#include "engine/core/control.h"
#include "engine/core/game_object.h"
#include "game/presentation/asset_ids.h"
#include "game/scenes/ui_parts.h"
#include "game/state/scene_index.h"

namespace game {
namespace {

// Above the start scene's kept gate canvas, which stays in the world behind this screen.
constexpr int canvasOrder = 30;

/// The way back to the start scene (its button and Escape).
class HowToPlay : public engine::Component {
public:
    HowToPlay() { bindOperations(operations); }
    static const engine::Operations<HowToPlay> operations;
    std::string_view typeName() const override { return "HowToPlay"; }

    void GoBack() { world().loadScene(sceneindex::start); }
};

// The Back button and the back-key list in the scene registration both find this operation by its
// text name, so renaming it here means renaming it there.
const engine::Operations<HowToPlay> HowToPlay::operations{{"GoBack", &HowToPlay::GoBack}};

struct Rule {
    const char* text;
    // Level of the cat drawn beside the text.
    int iconLevel;
};

constexpr Rule rules[] = {
    {"A new cat comes every 15 seconds, or when you tap the paw button.", 1},
    {"Drag a cat onto an equal cat: they merge into one cat of the next level.", 2},
    {"Each new highest level pays a coin, and some make the board bigger.", 3},
    {"Drop a cat you do not need on the bin. \"Full\" means: merge first!", 4},
};

// Two level 2 cats and the level 3 cat they make. The plus at -85 is halfway between -150 and -20,
// and the arrow at 65 halfway between -20 and 150, so moving a cat means moving its sign.
void buildMergeExample(engine::World& world, engine::GameObject& panel) {
    const float y = -80;
    const struct {
        float x;
        int level;
    } cats[] = {{-150, 2}, {-20, 2}, {150, 3}};
    for (const auto& cat : cats) {
        ui::image(ui::element(world, "ExampleCat", panel, {0.5f, 1}, {cat.x, y}, {100, 100}),
                  asset::catSprite(cat.level), false);
    }
    ui::text(ui::element(world, "Plus", panel, {0.5f, 1}, {-85, y}, {40, 60}), "+", 44, ui::ink, true);
    ui::text(ui::element(world, "Makes", panel, {0.5f, 1}, {65, y}, {60, 60}), "→", 44, ui::ink, true);
}

} // namespace

void buildHowToPlayScene(engine::World& world) {
    engine::GameObject& canvas = ui::canvasRoot(world, "HowToPlay", canvasOrder);
    const engine::Ref<HowToPlay> screen(canvas.handle(), &canvas.addComponent<HowToPlay>());
    ui::image(ui::filling(world, "Background", canvas), asset::backgroundSprite);
    ui::text(ui::element(world, "Title", canvas, {0.5f, 1}, {0, -80}, {480, 80}), "How to play", 56,
             {0.55f, 0.27f, 0.1f, 1}, true);

    engine::GameObject& panel = ui::woodPanel(world, "Rules", canvas, {0.5f, 0.5f}, {500, 660});
    panel.getComponent<engine::RectTransform>()->offset = {0, 10};
    buildMergeExample(world, panel);
    // Rows step down by 112 from -200 to -536, and each text is 100 high. A fifth row would be
    // centred at -648 and run past the foot of the 660 high panel.
    float y = -200;
    for (const Rule& rule : rules) {
        ui::image(ui::element(world, "Icon", panel, {0, 1}, {62, y}, {72, 72}),
                  asset::catSprite(rule.iconLevel), false);
        engine::Text& line =
            ui::text(ui::element(world, "Rule", panel, {0, 1}, {290, y}, {360, 100}), rule.text, 24);
        line.align = engine::Text::Align::Left;
        y -= 112;
    }
    ui::woodButton(world, "BackButton", canvas, {0.5f, 0}, {0, 70}, {240, 76}, "Back",
                   engine::control(screen, "GoBack"));
}

} // namespace game
