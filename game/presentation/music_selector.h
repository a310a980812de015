#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/core/operations.h"
#include "engine/ui/presentation.h"

#include <vector>

namespace game {

class BGSound;

/// The game scene's music selector, a kept single instance (game/state/single_instance.h): switches
/// the music to a chosen track, opens and closes the music panel, and gives the start scene's load
/// wait its completion signal when it first becomes active (once per process). The panel also
/// switches the sound effects and sets the music's volume in the world's `SoundMix` (a world without
/// one, headless, shows the defaults and changes nothing), and marks the track that plays.
class SoundInventory : public engine::Component {
public:
    SoundInventory();
    /// Its operations by name, for the scene's buttons, delayed calls and the harness.
    static const engine::Operations<SoundInventory> operations;
    std::string_view typeName() const override { return "SoundInventory"; }

    /// The selectable music tracks (set by the scene).
    std::vector<engine::Ref<engine::AudioSource>> BgSounds;
    /// The music panel, may be absent.
    engine::ObjectHandle soundPanel;
    /// The start-scene component, found when this one first becomes active.
    engine::Ref<game::BGSound> BGSound;
    /// Per track, parallel to `BgSounds`: the panel's mark that shows while it plays.
    std::vector<engine::Ref<engine::Text>> trackMarks;
    /// The panel's sound-effects switch label and its music-volume slider, may be absent.
    engine::Ref<engine::Text> soundEffectsLabel;
    engine::Ref<engine::Slider> musicVolume;

    /// Control: the click, the start music and every playing track stop, track `sound` plays.
    void playBgSound(int sound);
    /// Control.
    void ONSoundPanel();
    /// Control.
    void DisableSoundPanel();
    /// Control: the click sound.
    void Click();
    /// Control: the click, then the sound effects on when off and off when on.
    void SwitchSoundEffects();
    /// Control (the slider): the music's volume, 0 to 1.
    void SetMusicVolume(float volume);

protected:
    void onCreate() override;
    void onFirstActive() override;
    void onFrame() override;

private:
    void showPanel(bool shown);
    /// The panel as the mix and the tracks are now.
    void showSoundState();
};

} // namespace game
