/*
 * Switches the background music between tracks and keeps a panel in step with what is heard. The
 * controls change the world's SoundMix or the tracks, and showSoundState copies that state back to
 * the widgets, each frame while the panel is visible. The widgets hold no state of their own here,
 * so a change made elsewhere shows up too. The link to the start scene is made once, in
 * onFirstActive, and later calls work without it.
 */
#include "game/presentation/music_selector.h"

#include "base/log.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "game/account/login_gate.h"
#include "game/state/single_instance.h"

#include <algorithm>

namespace game {

const engine::Operations<SoundInventory> SoundInventory::operations{
    {"playBgSound", &SoundInventory::playBgSound},
    {"ONSoundPanel", &SoundInventory::ONSoundPanel},
    {"DisableSoundPanel", &SoundInventory::DisableSoundPanel},
    {"Click", &SoundInventory::Click},
    {"SwitchSoundEffects", &SoundInventory::SwitchSoundEffects},
    {"SetMusicVolume", &SoundInventory::SetMusicVolume},
};

SoundInventory::SoundInventory() {
    bindOperations(operations);
}

void SoundInventory::onCreate() {
    // A second instance removes its whole object and returns before keepAcrossLoads, so only the
    // first one outlives a scene load.
    if (!isSingleInstance(*this)) {
        world().remove(object());
        return;
    }
    world().keepAcrossLoads(object());
}

void SoundInventory::onFirstActive() {
    BGSound = world().find<game::BGSound>();
    game::BGSound* start = BGSound.get();
    if (start == nullptr) {
        return; // a game scene started on its own (tests, tools): nobody waits for the signal
    }
    start->SceneLoadComplete = true;
    if (engine::GameObject* panel = start->LoadingPanel.get()) {
        panel->setActive(false);
    }
}

void SoundInventory::playBgSound(int sound) {
    if (game::BGSound* start = BGSound.get()) {
        start->ButtonClick();
        start->BGStop();
    }
    // All tracks stop before the index is checked, so a bad index leaves silence and a warning
    // rather than the old track.
    for (const auto& track : BgSounds) {
        if (engine::AudioSource* source = track.get(); source != nullptr && source->playing()) {
            source->stop();
        }
    }
    if (sound < 0 || static_cast<std::size_t>(sound) >= BgSounds.size() ||
        !BgSounds[static_cast<std::size_t>(sound)]) {
        base::Log::write("music: there is no track " + std::to_string(sound), base::Severity::warning);
        return;
    }
    BgSounds[static_cast<std::size_t>(sound)]->play();
}

void SoundInventory::showPanel(bool shown) {
    if (engine::GameObject* panel = soundPanel.get()) {
        panel->setActive(shown);
    }
}

void SoundInventory::ONSoundPanel() {
    showPanel(true);
}

void SoundInventory::DisableSoundPanel() {
    showPanel(false);
}

void SoundInventory::Click() {
    if (game::BGSound* start = BGSound.get()) {
        start->ButtonClick();
    }
}

void SoundInventory::SwitchSoundEffects() {
    Click();
    if (auto* mix = world().findService<engine::SoundMix>()) {
        mix->effects = !mix->effects;
    }
    showSoundState();
}

void SoundInventory::SetMusicVolume(float volume) {
    if (auto* mix = world().findService<engine::SoundMix>()) {
        mix->musicVolume = std::clamp(volume, 0.0f, 1.0f);
    }
    // Runs even without a SoundMix; the slider then returns to the default volume.
    showSoundState();
}

void SoundInventory::onFrame() {
    // M changes the mix from the keyboard, and a track may start from elsewhere: follow both.
    if (engine::GameObject* panel = soundPanel.get(); panel != nullptr && panel->activeInHierarchy()) {
        showSoundState();
    }
}

void SoundInventory::showSoundState() {
    // Taken as a copy, so the code below needs no null check: without a mix it shows a
    // default-built SoundMix.
    const engine::SoundMix shown = [&] {
        const auto* mix = world().findService<engine::SoundMix>();
        return mix != nullptr ? *mix : engine::SoundMix{};
    }();
    // Bounded by the shorter list: with 3 tracks and 2 marks, the third track plays unmarked.
    for (std::size_t i = 0; i < trackMarks.size() && i < BgSounds.size(); ++i) {
        if (engine::Text* mark = trackMarks[i].get()) {
            const engine::AudioSource* track = BgSounds[i].get();
            mark->text = track != nullptr && track->playing() ? "♪" : "";
        }
    }
    if (engine::Text* label = soundEffectsLabel.get()) {
        label->text = shown.effects ? "Sound effects: on" : "Sound effects: off";
    }
    if (engine::Slider* slider = musicVolume.get()) {
        slider->value = shown.musicVolume;
    }
}

} // namespace game
