#include "game/scenes/game_scene_music.h"

#include "game/presentation/asset_ids.h"
#include "game/presentation/music_selector.h"
#include "game/scenes/ui_parts.h"

namespace game {
namespace {

// Above the game scene's own canvas, below the start scene's kept gate (its loading spinner).
constexpr int canvasOrder = 15;

const char* const trackNames[asset::musicTrackCount] = {"Sunny Meadow", "Lantern Night", "Busy Paws"};

engine::ObjectHandle buildPanel(engine::World& world, engine::GameObject& root,
                                engine::Ref<SoundInventory> target) {
    engine::GameObject& panel = ui::woodPanel(world, "soundPanel", root, {0.5f, 0.5f}, {440, 500});
    ui::text(ui::element(world, "Title", panel, {0.5f, 1}, {0, -60}, {380, 60}), "Music", 40, ui::ink, true);
    for (int track = 0; track < asset::musicTrackCount; ++track) {
        ui::woodButton(
            world, "Track" + std::to_string(track), panel, {0.5f, 1},
            {0, -145 - 92.0f * static_cast<float>(track)}, {330, 78}, trackNames[track],
            [target, track] {
                if (SoundInventory* s = target.get()) {
                    s->playBgSound(track);
                }
            },
            28);
    }
    ui::woodButton(world, "CloseButton", panel, {0.5f, 0}, {0, 58}, {200, 66}, "Close", [target] {
        if (SoundInventory* s = target.get()) {
            s->Click();
            s->DisableSoundPanel();
        }
    });
    panel.setActive(false);
    return panel.handle();
}

} // namespace

void buildMusicSelector(engine::World& world, engine::GameObject& canvas) {
    // The button reaches the kept selector at click time: a later game scene's own one is gone.
    ui::woodButton(
        world, "MusicButton", canvas, {0, 0}, {70, 80}, {96, 96}, "♪",
        [&world] {
            if (const engine::Ref<SoundInventory> s = world.find<SoundInventory>()) {
                s->Click();
                s->ONSoundPanel();
            }
        },
        50);

    engine::GameObject& root = ui::canvasRoot(world, "SoundInventory", canvasOrder);
    SoundInventory& selector = root.addComponent<SoundInventory>();
    for (int track = 0; track < asset::musicTrackCount; ++track) {
        selector.BgSounds.push_back(
            ui::music(world, root, "BgSound" + std::to_string(track), asset::musicTrackClip(track)));
    }
    selector.soundPanel = buildPanel(world, root, root.ref<SoundInventory>());
}

} // namespace game
