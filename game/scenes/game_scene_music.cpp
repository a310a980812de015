/*
 * Puts a music button and a mute sign on the scene's canvas, then builds the SoundInventory on a
 * second canvas with its music sources and panel beneath it. The track number ties everything
 * together: the source, the button's argument and the "Playing" mark of a track all share one
 * index, so the loops must run over the same range in the same order.
 */
#include "game/scenes/game_scene_music.h"

#include "engine/core/control.h"
#include "game/presentation/asset_ids.h"
#include "game/presentation/music_selector.h"
#include "game/presentation/state_sign.h"
#include "game/scenes/ui_parts.h"

namespace game {
namespace {

// Above the game scene's own canvas, below the start scene's kept gate (its loading spinner).
constexpr int canvasOrder = 15;

// More names than musicTrackCount would not compile, but fewer would leave null pointers at the
// end, so a new track needs a name here as well.
const char* const trackNames[asset::musicTrackCount] = {"Sunny Meadow", "Lantern Night", "Busy Paws"};

// The panel, top to bottom: the title, the tracks, the music volume, the sound-effects switch, Close.
void buildTracks(engine::World& world, engine::GameObject& panel, SoundInventory& selector) {
    const engine::Ref<SoundInventory> target = selector.object().ref<SoundInventory>();
    // The buttons sit at -135, -222 and -309: 87 apart and 76 high, which leaves 11 between them.
    // The track number travels to playBgSound as text, "0" for the first.
    for (int track = 0; track < asset::musicTrackCount; ++track) {
        engine::GameObject& button =
            ui::woodButton(world, "Track" + std::to_string(track), panel, {0.5f, 1},
                           {0, -135 - 87.0f * static_cast<float>(track)}, {330, 76}, trackNames[track],
                           engine::control(target, "playBgSound", std::to_string(track)), 28);
        // The mark starts empty, and trackMarks[i] belongs to track i.
        engine::GameObject& mark = ui::element(world, "Playing", button, {0, 0.54f}, {34, 0}, {40, 60});
        selector.trackMarks.emplace_back(mark.handle(), &ui::text(mark, "", 34, ui::cream, true));
    }
}

void buildSoundSwitches(engine::World& world, engine::GameObject& panel, SoundInventory& selector) {
    const engine::Ref<SoundInventory> target = selector.object().ref<SoundInventory>();
    ui::text(ui::element(world, "MusicVolumeCaption", panel, {0.5f, 1}, {0, -395}, {380, 36}), "Music volume",
             26);
    engine::GameObject& volume = ui::element(world, "MusicVolume", panel, {0.5f, 1}, {0, -445}, {300, 40});
    auto& slider = volume.addComponent<engine::Slider>();
    // Set before the listener is attached, so this starting value does not call SetMusicVolume.
    slider.value = 1;
    slider.knob = engine::Sprite::named(asset::woodButtonSprite);
    // The reference is looked up at every change, so moving the slider does nothing once the
    // selector is gone.
    slider.addChangeListener([target](float value) {
        if (SoundInventory* s = target.get()) {
            s->SetMusicVolume(value);
        }
    });
    selector.musicVolume = volume.ref<engine::Slider>();
    engine::GameObject& effects =
        ui::woodButton(world, "SoundEffectsSwitch", panel, {0.5f, 1}, {0, -535}, {330, 72},
                       "Sound effects: on", engine::control(target, "SwitchSoundEffects"), 28);
    // The label is found by its object name; without a child called "Label", soundEffectsLabel
    // stays unset and the switch's text cannot be updated through it.
    if (engine::GameObject* label = effects.findChild("Label")) {
        selector.soundEffectsLabel = label->ref<engine::Text>();
    }
}

engine::ObjectHandle buildPanel(engine::World& world, engine::GameObject& root, SoundInventory& selector) {
    const engine::Ref<SoundInventory> target = selector.object().ref<SoundInventory>();
    engine::GameObject& panel = ui::woodPanel(world, "soundPanel", root, {0.5f, 0.5f}, {440, 720});
    ui::text(ui::element(world, "Title", panel, {0.5f, 1}, {0, -55}, {380, 60}), "Music", 40, ui::ink, true);
    buildTracks(world, panel, selector);
    buildSoundSwitches(world, panel, selector);
    // One click runs both named operations on the selector.
    ui::wayOut(ui::woodButton(world, "CloseButton", panel, {0.5f, 0}, {0, 55}, {200, 66}, "Close",
                              engine::control(target, {"Click", "DisableSoundPanel"})));
    panel.setActive(false);
    return panel.handle();
}

} // namespace

void buildMusicSelector(engine::World& world, engine::GameObject& canvas) {
    // The button reaches the kept selector at click time: a later game scene's own one is gone.
    ui::woodButton(world, "MusicButton", canvas, {0, 0}, {70, 80}, {96, 96}, "♪",
                   engine::controlFound<SoundInventory>(world, {"Click", "ONSoundPanel"}), 50);
    // Right above the music button, in the label size of the screen's other buttons.
    ui::signStrip(world, "MuteSign", canvas, {0, 0}, {74, 150}, {140, 36}, MuteSign::message, 22)
        .addComponent<MuteSign>();

    engine::GameObject& root = ui::canvasRoot(world, "SoundInventory", canvasOrder);
    SoundInventory& selector = root.addComponent<SoundInventory>();
    // BgSounds[i] must be the clip that button i asks for.
    for (int track = 0; track < asset::musicTrackCount; ++track) {
        selector.BgSounds.push_back(
            ui::music(world, root, "BgSound" + std::to_string(track), asset::musicTrackClip(track)));
    }
    selector.soundPanel = buildPanel(world, root, selector);
}

} // namespace game
